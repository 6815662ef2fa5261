/*
 * Checks that SyncToolFiles::isToolFile picks out the bookkeeping files that file-sync tools leave
 * in a synced folder, and that SheetStore::scan leaves those files and their folders out. The
 * first test walks a table of names, each paired with the expected answer. Besides real tool
 * files, the table holds look-alikes that must still count as sheets: conflict copies, hidden user
 * files, names that mention a tool, partial-download endings inside a name, and the app's own
 * temporary file.
 */
#include "QuendrilCore/sheets/SyncToolFiles.h"

#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(SyncToolFiles, TheToolsOwnFilesAreKnownByName)
{
    // Each row pairs a file name with the expected isToolFile answer; the name field only labels
    // the row in failure output.
    const struct {
        const char* name;
        QByteArray file;
        bool isToolFile;
    } rows[] = {
        {"syncthing temporary", ".syncthing.2024-03-05 09.07.03.txt.tmp", true},
        {"syncthing temporary, no leading dot", "~syncthing~2024-03-05 09.07.03.txt.tmp", true},
        {"syncthing temporary named like a sheet", "~syncthing~notes.txt", true},
        {"syncthing folder marker", ".stfolder", true},
        {"syncthing folder marker being removed", ".stfolder.removed-20241211-101010", true},
        {"syncthing ignore file", ".stignore", true},
        {"syncthing versions folder", ".stversions", true},
        {"nextcloud database", ".sync_3f2a9c1b.db", true},
        {"nextcloud database journal", ".sync_3f2a9c1b.db-wal", true},
        {"owncloud database", "._sync_3f2a9c1b.db", true},
        {"nextcloud log", ".nextcloudsync.log", true},
        {"owncloud log", ".owncloudsync.log", true},
        {"office lock kept beside a file", ".~lock.2024-03-05 09.07.03.txt#", true},
        {"nextcloud partial download", ".2024-03-05 09.07.03.txt.~1a2b3c", true},
        {"dropbox cache folder", ".dropbox.cache", true},
        {"dropbox folder marker", ".dropbox", true},
        {"dropbox attributes", ".dropbox.attr", true},
        {"resilio partial file", "2024-03-05 09.07.03.txt.!sync", true},
        {"a sheet", "2024-03-05 09.07.03.txt", false},
        {"a syncthing conflict copy",
         "2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt", false},
        {"a dropbox conflict copy", "2024-03-05 09.07.03 (Ann's conflicted copy 2024-12-11).txt",
         false},
        {"a sheet that mentions the tool", "syncthing notes.txt", false},
        {"a sheet ending like a partial download", "notes.~1a2b.txt", false},
        {"our own temporary file", ".quendril-0b7c39c5-4f57-4b1e-9a43-2f1a3f5e6d7c.tmp", false},
        {"a hidden file of the user", ".notes.txt", false},
        {"a dot and a tilde alone", ".~", false},
    };
    for (const auto& row : rows) {
        // All rows share one EXPECT_EQ, so the trace is what tells which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SyncToolFiles::isToolFile(row.file), row.isToolFile);
    }
}

TEST(SyncToolFiles, TheScanListsOnlySheetsBesideASyncToolsFiles)
{
    TempDir folder;
    folder.write(u"2024-03-05 09.07.03.txt"_qs, "sheet");
    folder.write(u"~syncthing~notes.txt"_qs, "half written");
    folder.write(u".syncthing.2024-03-05 09.07.03.txt.tmp"_qs, "half written");
    // Files are also written inside tool folders, so the scan must skip those folders as a whole,
    // not only entries whose own names match.
    folder.write(u".stfolder/.keep"_qs, "");
    folder.write(u".stversions/2024-03-05 09.07.03~20241211-101010.txt"_qs, "old version");
    folder.write(u".sync_3f2a9c1b.db"_qs, "database");
    folder.write(u".dropbox.cache/cached.txt"_qs, "cache");
    folder.write(u"2024-03-05 09.07.03.txt.!sync"_qs, "partial");
    // A UTC zone and no encryption keep the store from adding any conditions of its own to what
    // the scan lists.
    const SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());

    const auto scanned = store.scan();
    // scan's result is dereferenced below, so a failed scan has to stop the test here.
    ASSERT_TRUE(scanned);
    QStringList names;
    for (const ScannedSheet& sheet : *scanned)
        names.append(sheet.name);
    // The one plain sheet is the only file written that is not a tool file, so it must be the
    // whole list.
    EXPECT_EQ(names, QStringList{u"2024-03-05 09.07.03.txt"_qs});
}

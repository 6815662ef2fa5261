/*
 * Tests how a file name left by a sync service is recognised as a conflict copy. parse yields the
 * name of the original sheet and the kind of marker, or nothing at all. originalPath applies this
 * to a full path in the same folder, and SheetStore lists each copy as a sheet dated like its
 * original.
 */
#include "QuendrilCore/sheets/ConflictCopy.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using Marker = ConflictCopy::Marker;

TEST(ConflictCopy, TheToolsNamesGiveTheOriginalSheet)
{
    // Three kinds of marker: ".sync-conflict-" with a date, a time and a seven-character
    // upper-case id; a bracketed phrase holding "conflicted copy"; and the other conflict forms,
    // bracketed or joined by "_conflict-" with a full date and time. The marker is cut out and the
    // extension kept as typed.
    const struct {
        const char* name;
        QString file;
        std::optional<ConflictCopy> copy;
    } rows[] = {
        {"syncthing", u"2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::syncConflict}},
        {"syncthing, sheet with a collision suffix",
         u"2024-03-05 09.07.03 2.sync-conflict-20241211-101010-Q7Z2K4M.txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03 2.txt"_qs, Marker::syncConflict}},
        {"nextcloud", u"2024-03-05 09.07.03 (conflicted copy 2024-12-11 101010).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflictedCopy}},
        {"dropbox", u"2024-03-05 09.07.03 (Ann Lee's conflicted copy 2024-12-11).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflictedCopy}},
        {"dropbox, a second copy of the day",
         u"2024-03-05 09.07.03 (Ann's conflicted copy 2024-12-11 (1)).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflictedCopy}},
        {"short form without a date", u"2024-03-05 09.07.03 (conflicted copy 2024-12-11).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflictedCopy}},
        {"plain conflict", u"2024-03-05 09.07.03 (conflict).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"plain conflict, numbered", u"2024-03-05 09.07.03 (conflict 2).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"nextcloud naming the user",
         u"2024-03-05 09.07.03 (conflicted copy Ann Lee 2024-12-11 101010).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflictedCopy}},
        {"owncloud", u"2024-03-05 09.07.03_conflict-20241211-101010.txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"seafile", u"2024-03-05 09.07.03 (SFConflict ann@x.org 2024-12-11-10-10-10).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"dropbox, names differing in case", u"2024-03-05 09.07.03 (Case Conflict).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"dropbox, names differing in Unicode form",
         u"2024-03-05 09.07.03 (Unicode Encoding Conflict).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"dropbox, selective sync, numbered",
         u"2024-03-05 09.07.03 (Selective Sync Conflict 2).txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::conflict}},
        {"owncloud time cut short", u"a_conflict-20241211-1010.txt"_qs, std::nullopt},
        {"seafile without the time", u"a (SFConflict ann 2024-12-11).txt"_qs, std::nullopt},
        {"a copy of a copy",
         u"2024-03-05 09.07.03 (conflict).sync-conflict-20241211-101010-ABCDEFG.txt"_qs,
         ConflictCopy{u"2024-03-05 09.07.03.txt"_qs, Marker::syncConflict}},
        {"capital extension kept", u"Notes.sync-conflict-20241211-101010-ABCDEFG.TXT"_qs,
         ConflictCopy{u"Notes.TXT"_qs, Marker::syncConflict}},
        {"a name that is not UTF-8", FilePath::fromBytes("caf\xE9 (conflict).txt"),
         ConflictCopy{FilePath::fromBytes("caf\xE9.txt"), Marker::conflict}},
        {"a name with a line break", u"two\nlines.sync-conflict-20241211-101010-ABCDEFG.txt"_qs,
         ConflictCopy{u"two\nlines.txt"_qs, Marker::syncConflict}},
        {"a sheet", u"2024-03-05 09.07.03.txt"_qs, std::nullopt},
        {"the word in a sheet's title", u"conflict notes.txt"_qs, std::nullopt},
        {"marker with nothing in front", u".sync-conflict-20241211-101010-ABCDEFG.txt"_qs,
         std::nullopt},
        {"syncthing device id too short", u"a.sync-conflict-20241211-101010-ABCDEF.txt"_qs,
         std::nullopt},
        {"syncthing device id in lower case", u"a.sync-conflict-20241211-101010-abcdefg.txt"_qs,
         std::nullopt},
        {"syncthing time cut short", u"a.sync-conflict-20241211-1010-ABCDEFG.txt"_qs, std::nullopt},
        {"no space before the bracket", u"a(conflict).txt"_qs, std::nullopt},
        {"not a text file", u"a.sync-conflict-20241211-101010-ABCDEFG.md"_qs, std::nullopt},
        {"marker not right before the extension", u"a (conflict) notes.txt"_qs, std::nullopt},
    };
    // Anything short of a full marker is no copy: a time or id cut short, a lower-case id, no
    // space before a bracket, no name in front, a marker not just before the extension, or an
    // extension other than txt.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // In a copy of a copy the outer marker gives the kind and the inner one is cut too, so the
        // original is the plain sheet; names that are not UTF-8 or hold a line break keep their
        // other characters unchanged.
        EXPECT_EQ(ConflictCopy::parse(row.file), row.copy);
    }
}

TEST(ConflictCopy, TheOriginalIsInTheSameFolder)
{
    EXPECT_EQ(ConflictCopy::originalPath(
                  u"/n/s/2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt"_qs),
              u"/n/s/2024-03-05 09.07.03.txt"_qs);
    // A plain sheet path has no original.
    EXPECT_EQ(ConflictCopy::originalPath(u"/n/s/2024-03-05 09.07.03.txt"_qs), std::nullopt);
}

TEST(ConflictCopy, ACopyIsASheetWithItsOriginalsDate)
{
    TempDir folder;
    const QString original = u"2024-03-05 09.07.03.txt"_qs;
    const QStringList copies = {
        u"2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt"_qs,
        u"2024-03-05 09.07.03 (conflicted copy 2024-12-11 101010).txt"_qs,
        u"2024-03-05 09.07.03 (conflict).txt"_qs,
        u"2024-03-05 09.07.03_conflict-20241211-101010.txt"_qs,
        u"2024-03-05 09.07.03 (SFConflict ann@x.org 2024-12-11-10-10-10).txt"_qs,
        u"2024-03-05 09.07.03 (Case Conflict).txt"_qs,
    };
    folder.write(original, "original");
    for (const QString& copy : copies)
        folder.write(copy, "copy");
    folder.write(u"2024-03-06 10.00.00.txt"_qs, "a later sheet");
    // A UTC store keeps the expected date free of the local zone.
    const SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());

    const auto scanned = store.scan();
    ASSERT_TRUE(scanned);
    // Each copy is listed as a sheet of its own, beside the original and the later sheet: six
    // copies plus two.
    ASSERT_EQ(scanned->size(), copies.size() + 2);
    // Newest first, so the 6 March sheet leads and every entry after it shares the original's
    // date, 5 March at 09:07:03.
    EXPECT_EQ(scanned->first().name, u"2024-03-06 10.00.00.txt"_qs);
    for (const ScannedSheet& sheet : scanned->sliced(1)) {
        SCOPED_TRACE(sheet.name.toStdString());
        EXPECT_EQ(sheet.date, date);
        // sheetFile on a single path must give the same date the scan gave.
        EXPECT_EQ(store.sheetFile(folder.filePath(sheet.name)).date, date);
    }
}

/*
 * Tests when and how the tabs controller puts sheet text on disk: writes after a pause in typing,
 * at least every second while typing goes on, and at once when a tab is left. It also covers a
 * failed write that is held in the editor and retried, a clear that starts a new sheet and how
 * undo and redo cross it, and another program's change, which is either taken over or kept beside
 * the user's text. Each test builds a fresh TabsFixture, drives the controller through tabs, views
 * and fixture helpers, then checks the notes folder's files, the tab texts and the statuses.
 * WriteFault's static settings (renames, failing, flushDelay) are set by tests to count renames,
 * fail writes or slow the flush. Background writes are awaited with the EVENTUALLY helpers or
 * settled().
 */
#include "QuendrilPad/session/TabsController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "WriteAfterRead.h"

#include "QuendrilCore/search/IndexPolicy.h"
#include "QuendrilPad/base/Log.h"

#include <QFile>
#include <QElapsedTimer>
#include <QUuid>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(TabSaving, TypingIsWrittenOnceHalfASecondAfterItStops)
{
    TabsFixture f;
    f.tabs->restore({});
    // Reset after the restore so the count covers only the writes the typing below causes.
    WriteFault::renames = 0;
    QElapsedTimer typing;
    typing.start();
    // Within the longest wait, typing postpones the write.
    for (int i = 0; i < 4; ++i) {
        // Four keys 100 ms apart, each closer than the autosave delay, so each one postpones the
        // pending write.
        f.type(u"a"_qs);
        QTest::qWait(100);
    }
    EXPECT_EQ(WriteFault::renames, 0) << "continuous typing postpones the write";
    ASSERT_EVENTUALLY(WriteFault::renames > 0);
    // The last key comes about 300 ms after the timer starts, so the write cannot land before 300
    // ms plus the autosave delay; 50 ms is allowed for timer jitter.
    EXPECT_GE(typing.elapsed(), 300 + TabsController::autosaveDelay - 50);
    QTest::qWait(TabsController::autosaveDelay + 200);
    // Waiting a further delay with a margin shows that one pause brings exactly one rename, not
    // one per key.
    EXPECT_EQ(WriteFault::renames, 1);
    EXPECT_EQ(f.fileText(f.url(f.front())), u"aaaa"_qs);
}

TEST(TabSaving, TypingWithoutPausesIsStillWrittenEverySecond)
{
    TabsFixture f;
    f.tabs->restore({});
    WriteFault::renames = 0;
    QString typed;
    for (int i = 0; i < 26; ++i) {
        // i from 0 to 25 gives the letters a to z; only the newest letter is typed each time.
        typed += QChar(u'a' + i);
        f.type(typed.right(1));
        QTest::qWait(100);
    }
    // A crash now would lose at most the last second of typing.
    EXPECT_GE(WriteFault::renames, 2);
    // Flushes whatever the last second left unwritten, so the file must hold all 26 letters.
    f.tabs->saveAll();
    const QString onDisk = f.fileText(f.url(f.front()));
    EXPECT_EQ(onDisk, typed);
}

TEST(TabSaving, LeavingATabWritesItAtOnce)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs});
    f.type(u" more"_qs);
    // Leaving tab 0 must write it synchronously: right after the select its file holds the new
    // text and no save is pending.
    f.tabs->select(1);
    EXPECT_EQ(f.fileText(f.url(f.at(0))), u"a more"_qs);
    EXPECT_FALSE(f.at(0).hasPendingSave());
}

TEST(TabSaving, SheetsOverTheIndexLimitAreSavedButNotFound)
{
    TabsFixture f;
    f.openSheets({u"needle"_qs});
    ASSERT_TRUE(f.found(u"needle"_qs));
    // Two-byte characters: under the limit in UTF-16 units, over it in UTF-8 bytes.
    const QString large(IndexPolicy::maxFileSize / 2 + 1, QChar(0xE9));
    f.type(large);
    f.tabs->save(f.front());
    // "needle" is six one-byte characters and each é is two UTF-8 bytes, so the file size shows
    // the whole text was written despite being over the index limit.
    EXPECT_EQ(QFileInfo(f.url(f.front())).size(), 6 + 2 * large.size());
    // Over the limit the sheet leaves the index entirely, so even its first word is no longer
    // found.
    EXPECT_FALSE(f.found(u"needle"_qs));
    // Selecting from offset 6 to the end covers only the é run, leaving "needle" under the limit,
    // so the save indexes it again.
    f.view(f.front()).setSelectedRange({6, f.view(f.front()).length()});
    f.view(f.front()).deleteBackward();
    f.tabs->save(f.front());
    EXPECT_TRUE(f.found(u"needle"_qs));
    EXPECT_TRUE(TabsController::standardized(f.url(f.front())).endsWith(u".txt"_qs));
}

TEST(TabSaving, AFailedSaveKeepsTheTextRetriesAndRefusesToCloseOrTrash)
{
    TabsFixture f;
    f.openSheets({u"kept"_qs, u"other"_qs});
    const QString kept = f.url(f.at(0));
    // Set before typing so the save below and every write after it fail until it is cleared.
    WriteFault::failing = true;
    f.type(u" and more"_qs);
    f.tabs->save(f.front());
    EXPECT_TRUE(f.tabs->isRetryingSaves());
    // failureChanges records transitions, so exactly one true shows a single switch into failure.
    EXPECT_EQ(f.failureChanges, QList<bool>{true});

    f.tabs->close(0);
    EXPECT_EQ(f.statuses.last(), u"Could not save, so the tab stays open"_qs);
    f.tabs->trashActiveSheet();
    EXPECT_EQ(f.statuses.last(), u"Could not save, so the sheet was not moved to the Trash"_qs);
    f.tabs->select(1); // the tab being left fails again; the text stays in its editor
    EXPECT_EQ(f.texts(), (QStringList{u"kept and more"_qs, u"other"_qs}));
    // The failed writes never touched the file, which still holds the last text that reached disk.
    EXPECT_EQ(f.fileText(kept), u"kept"_qs);
    f.tabs->retryFailedSaves();
    EXPECT_TRUE(f.tabs->isRetryingSaves()) << "still failing";

    WriteFault::failing = false;
    // No manual retry here: the timed retry must succeed on its own within one retry interval plus
    // a 2 s margin.
    ASSERT_EVENTUALLY_WITHIN(!f.tabs->isRetryingSaves(), TabsController::retryInterval + 2000);
    EXPECT_EQ(f.fileText(kept), u"kept and more"_qs);
    // The recovery is reported once as false, closing the transition opened by the first failure.
    EXPECT_EQ(f.failureChanges, (QList<bool>{true, false}));
    f.tabs->close(0);
    EXPECT_EQ(f.texts(), QStringList{u"other"_qs});
}

TEST(TabSaving, TheRetryMakesTheNotesFolderAgain)
{
    TabsFixture f;
    f.openSheets({u"first"_qs});
    f.tabs->newSheet();
    f.type(u"second"_qs);
    // Removing the whole notes folder makes the new sheet's save fail for want of its folder.
    TempDir::removeTree(f.folder);
    f.tabs->save(f.front());
    ASSERT_TRUE(f.tabs->isRetryingSaves());
    f.tabs->retryFailedSaves();
    EXPECT_FALSE(f.tabs->isRetryingSaves());
    std::map<QString, QString> files = f.files();
    // Only the dirty new sheet is written by the retry; the clean first sheet went with the
    // removed folder and is not rewritten, though its tab keeps the text.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second, u"second"_qs);
    EXPECT_EQ(f.texts(), (QStringList{u"first"_qs, u"second"_qs}));
}

TEST(TabSaving, UndoAndRedoAcrossAClearedSheet)
{
    struct Row {
        const char* name;
        // A null QString marks the rows where no other program writes.
        QString outside; // what another program writes to the old file after the clear
        bool undoBeforeSave;
        bool whileWriting = false; // the clear comes while an autosave is being written
    };
    const Row rows[] = {
        {"no other program", {}, false},
        {"no other program, undone before the new sheet was saved", {}, true},
        {"another program changed the old file", u"theirs"_qs, false},
        {"cleared while an autosave was being written", {}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"old text"_qs});
        const QString old = f.url(f.front());
        if (row.whileWriting) {
            // With the flush slowed by 300 ms, the autosave is still under way when the clear
            // below comes, so the old text the clear leaves behind includes the typed "!".
            WriteFault::flushDelay = 300;
            f.type(u"!"_qs);
            f.tabs->autosave(f.front());
            ASSERT_TRUE(f.front().isWriting());
        }
        const QString oldText = row.whileWriting ? u"old text!"_qs : u"old text"_qs;
        // Selecting all and typing is a clear: the tab becomes a new sheet with no file yet, as
        // checked below.
        f.selectAllAndType(f.front(), u"n"_qs);
        // Restored so the later writes in this row are not slowed.
        WriteFault::flushDelay = 0;
        f.type(u"ew"_qs);
        EXPECT_FALSE(f.front().document().file()) << "a new sheet";
        if (!row.undoBeforeSave)
            f.tabs->save(f.front());
        if (!row.outside.isNull())
            f.temp.write(u"notes/"_qs + old.section(u'/', -1), row.outside.toUtf8());
        // When the undo comes before any save, the new sheet has not been written, so only the old
        // file exists.
        ASSERT_EQ(f.files().size(), row.undoBeforeSave ? 1u : 2u);
        EXPECT_EQ(f.fileText(old), row.outside.isNull() ? oldText : row.outside);

        f.view(f.front()).undo();
        EXPECT_EQ(f.frontText(), oldText);
        // Holds for the undoBeforeSave row as well, so the undo itself writes the new sheet before
        // going back.
        EXPECT_EQ(f.files().size(), 2u) << "the new sheet was saved before the undo";
        // Without an outside change the tab takes its old file back; with one, the old file is
        // left to the other program and the text becomes a new sheet.
        if (row.outside.isNull()) {
            EXPECT_EQ(f.url(f.front()), old) << "the old sheet is back";
        } else {
            EXPECT_FALSE(f.front().document().file());
            EXPECT_EQ(f.statuses.last(),
                      u"That sheet changed since then, so this text is now a new sheet."_qs);
            f.tabs->save(f.front());
            EXPECT_EQ(f.fileText(old), row.outside) << "their change stays";
        }
        // Snapshot of the folder, so the redo and undo that follow can be shown to create no
        // further file.
        const auto files = f.files();

        f.view(f.front()).redo();
        EXPECT_EQ(f.frontText(), u"new"_qs);
        EXPECT_EQ(f.front().document().file().has_value(), true);
        // Redo lands on the new sheet's already written file, so there is nothing unsaved.
        EXPECT_FALSE(f.front().document().isDirty());
        f.tabs->save(f.front());
        EXPECT_EQ(f.files(), files) << "redo makes no further file";
        EXPECT_EQ(f.fileText(old), row.outside.isNull() ? oldText : row.outside);

        f.view(f.front()).undo();
        EXPECT_EQ(f.frontText(), oldText);
        f.tabs->save(f.front());
        EXPECT_EQ(f.files(), files);
    }
}

TEST(TabSaving, SelectAllAndDeleteThenUndo)
{
    TabsFixture f;
    f.openSheets({u"abc"_qs});
    const QString old = f.url(f.front());
    // Breaking coalescing gives "d" its own undo step, so two undos are needed to get back to
    // "abc".
    f.front().editor().undoManager().breakCoalescing(); // as a click in the text does
    f.type(u"d"_qs); // typing just before the clear keeps an undo step of its own
    // {0, 4} covers all of "abcd", so the delete is a clear.
    f.view(f.front()).setSelectedRange({0, 4});
    f.view(f.front()).deleteBackward();
    f.tabs->save(f.front());
    // The clear writes the old text first; the empty new sheet that follows is not written.
    EXPECT_EQ(f.files().size(), 1u) << "an empty new sheet is not written";
    EXPECT_EQ(f.fileText(old), u"abcd"_qs);
    f.view(f.front()).undo();
    EXPECT_EQ(f.frontText(), u"abcd"_qs);
    // The first undo reverses the clear and puts the tab back on the old file.
    EXPECT_EQ(f.url(f.front()), old);
    f.view(f.front()).undo();
    EXPECT_EQ(f.frontText(), u"abc"_qs);
    f.tabs->save(f.front());
    // The second undo removes "d", and the save writes that back into the same old file.
    EXPECT_EQ(f.fileText(old), u"abc"_qs);
    EXPECT_EQ(f.files().size(), 1u);
}

// The whole text is shown past a NUL, so selecting all and typing is a clear, which leaves the
// old file as it was.
TEST(TabSaving, SelectingAllAndTypingOverASheetHoldingANulKeepsTheOldFile)
{
    TabsFixture f;
    f.tabs->restore({});
    // The explicit length of 3 keeps the embedded NUL in the string.
    const QString text = QString::fromUtf16(u"x\0y", 3);
    const QString old = f.store->create(text, f.clock)->url;
    f.tabs->open(f.store->sheetFile(old));
    ASSERT_EQ(f.frontText(), text);
    // Ctrl+A selects all; the following Z key has no modifier, so it types over the selection.
    QTest::keyClick(&f.view(f.front()), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&f.view(f.front()), Qt::Key_Z);
    EXPECT_FALSE(f.front().document().file()) << "a new sheet";
    f.tabs->save(f.front());
    EXPECT_EQ(f.fileText(old), text);
    // Two files: the untouched old sheet and the new sheet holding the typed letter.
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(TabSaving, AnUndoDoesNotTakeOverAFileOpenInAnotherTab)
{
    TabsFixture f;
    f.openSheets({u"old text"_qs});
    // A copy of the file taken before the clear, so it can still be opened after the tab moves to
    // a new sheet.
    const SheetFile old = *f.front().document().file();
    f.selectAllAndType(f.front(), u"new"_qs);
    f.tabs->open(old);
    ASSERT_EQ(f.tabs->tabs().size(), 2);
    // Undoing the clear would take over a file that tab 1 now holds, so tab 0 stays a new sheet
    // and says why.
    f.view(f.at(0)).undo();
    EXPECT_FALSE(f.at(0).document().file());
    EXPECT_EQ(f.statuses.last(),
              u"That sheet changed since then, so this text is now a new sheet."_qs);
}

TEST(TabSaving, AVersionWrittenJustAfterATabReadItsFileIsNeverWrittenOver)
{
    // Text another program writes into the sheet between the tab's read and its first save.
    const QByteArray later = "theirs, written right after the read";
    struct Row {
        const char* name;
        // A sheet holding "old text" that the front tab is about to read; returns its file.
        std::function<QString(TabsFixture&)> prepare;
        std::function<void(TabsFixture&, const QString& url)> read;
    };
    // Restores no tabs, then creates a sheet that is not open, so the row's read is what opens it.
    const auto closedSheet = [](TabsFixture& f) {
        f.tabs->restore({});
        return f.store->create(u"old text"_qs, f.clock)->url;
    };
    const Row rows[] = {
        {"opening a sheet", closedSheet,
         [](TabsFixture& f, const QString& url) { f.tabs->open(f.store->sheetFile(url)); }},
        {"restoring the tabs", closedSheet,
         [](TabsFixture& f, const QString& url) {
             AppState state;
             state.tabs = {{url, 0, 0, false, {}}};
             f.tabs->restore(state);
         }},
        {"undoing a clear",
         [](TabsFixture& f) {
             f.openSheets({u"old text"_qs});
             const QString url = f.url(f.front());
             f.selectAllAndType(f.front(), u"new"_qs);
             f.tabs->save(f.front());
             return url;
         },
         [](TabsFixture& f, const QString&) { f.view(f.front()).undo(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        const QString url = row.prepare(f);
        // Set up before the read; hasLanded, asserted after it, confirms the other write reached
        // the store while the tab still shows the old text.
        const WriteAfterRead other(*f.store, url, later);
        row.read(f, url);
        ASSERT_TRUE(other.hasLanded());
        ASSERT_EQ(f.url(f.front()), url);
        ASSERT_EQ(f.frontText(), u"old text"_qs);

        f.type(u" typed"_qs);
        f.tabs->save(f.front());
        const QStringList texts = f.fileTexts();
        // The other program's text must survive in some file, since the tab's save must not
        // overwrite it.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(later)))
            << texts.join(u" | "_qs).toStdString();
        // The tab keeps its own url for the user's text.
        EXPECT_EQ(f.fileText(url), u"old text typed"_qs);
    }
}

// A notes folder whose own flush after each rename fails with this error.
std::atomic<int> folderFlushError = 0;

SystemCalls failingFolderFlush()
{
    // Built on WriteFault's calls, so only the folder flush is replaced.
    SystemCalls calls = WriteFault::calls();
    calls.fsync = [](int file) {
        struct stat info {};
        // fstat tells the notes folder apart from the sheet files: only a directory's flush fails.
        if (::fstat(file, &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = folderFlushError;
            return -1;
        }
        // Files are flushed through the kernel's own fsync, so sheet contents still reach disk.
        return SystemCalls::kernel().fsync(file);
    };
    return calls;
}

TEST(TabSaving, AFolderFlushFailureMakesNoCopiesOfTheUsersOwnText)
{
    const struct {
        const char* name;
        int error;
        bool reported;
    } rows[] = {
        {"a folder that cannot be flushed at all", EINVAL, false},
        {"a disk error", EIO, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        folderFlushError = row.error;
        f.store->setSystemCalls(failingFolderFlush());
        f.openSheets({u"mine"_qs});
        const QString url = f.url(f.front());
        for (const QString& more : {u" and more"_qs, u" and still more"_qs}) {
            f.type(more);
            f.tabs->save(f.front());
            // Checked after each of the two saves, so the outcome is the same on a repeat and not
            // just the first time.
            EXPECT_EQ(f.front().document().lastSaveFailed(), row.reported);
        }
        EXPECT_EQ(f.fileText(url), u"mine and more and still more"_qs);
        EXPECT_EQ(f.files().size(), 1u) << "no copy kept beside the user's own text";
        // A single true for the disk error even over two saves; nothing at all for the unflushable
        // folder.
        EXPECT_EQ(f.failureChanges, row.reported ? QList<bool>{true} : QList<bool>{});
    }
}

// How other programs change a file.
struct OutsideChange {
    const char* name;
    const char* script; // run in the notes folder, with $F the sheet's name
};
// Rewrite in place, replace by rename, sed's in-place edit, and an empty file followed by an
// append, so each test meets each way a file can change under it.
const OutsideChange outsideChanges[] = {
    {"rewritten in place", "printf 'theirs' > \"$F\""},
    {"written to a temporary file and renamed over", "printf 'theirs' > t.tmp && mv t.tmp \"$F\""},
    {"sed -i", "sed -i 's/^.*$/theirs/' \"$F\""},
    {"truncated, then written", ": > \"$F\" && printf 'theirs' >> \"$F\""},
};

void change(TabsFixture& f, const QString& url, const char* script)
{
    // The file name is the last section of the url, quoted, so the script can refer to it as $F
    // from inside the notes folder.
    f.temp.shell(u"cd notes && F='"_qs + url.section(u'/', -1) + u"' && "_qs +
                 QString::fromUtf8(script));
}

TEST(TabSaving, AnOutsideChangeIsTakenOverByACleanTab)
{
    for (const OutsideChange& row : outsideChanges) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"mine, a longer text"_qs});
        const QString url = f.url(f.front());
        // Offset 4 lies inside both "mine, a longer text" and the six-letter "theirs", so the
        // caret can stay where it was.
        f.view(f.front()).setSelectedRange({4, 4});
        change(f, url, row.script);
        f.tabs->fileChanged(url);
        EXPECT_EQ(f.frontText(), u"theirs"_qs);
        EXPECT_EQ(f.view(f.front()).selectedRange(), (TextRange{4, 4})) << "caret kept";
        // A clean tab just takes the new text: no copy is made and no status is shown.
        EXPECT_EQ(f.files().size(), 1u);
        EXPECT_TRUE(f.statuses.isEmpty());
    }
}

TEST(TabSaving, AnOutsideChangeBesideUnsavedTextKeepsBoth)
{
    for (const OutsideChange& row : outsideChanges) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"mine"_qs});
        const QString url = f.url(f.front());
        f.type(u" unsaved"_qs);
        change(f, url, row.script);
        f.tabs->fileChanged(url);
        EXPECT_EQ(f.frontText(), u"mine unsaved"_qs);
        // The user's unsaved text is written to the sheet's own url, and the outside text moves to
        // a second file.
        EXPECT_EQ(f.fileText(url), u"mine unsaved"_qs);
        std::map<QString, QString> files = f.files();
        ASSERT_EQ(files.size(), 2u);
        // Removing the user's file by name leaves only the file that holds the other program's
        // text.
        files.erase(url.section(u'/', -1));
        EXPECT_EQ(files.begin()->second, u"theirs"_qs);
        EXPECT_EQ(f.statuses.last(),
                  u"The sheet changed in another app. Both versions are saved."_qs);
        // Both files are indexed: the copy holding theirs and the user's rewritten sheet.
        EXPECT_TRUE(f.found(u"theirs"_qs));
        EXPECT_TRUE(f.found(u"unsaved"_qs));
    }
}

TEST(TabSaving, AClearBeforeTheFileEventKeepsTheOutsideTextAndTheUsersText)
{
    TabsFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    f.type(u" unsaved"_qs);
    // The temporary-file-and-rename variant, run before any file event for it is delivered.
    change(f, url, outsideChanges[1].script);
    f.selectAllAndType(f.front(), u"new"_qs);
    f.tabs->save(f.front());
    // Three files: the user's unsaved text kept in its sheet, the new sheet from the clear, and
    // the other program's text beside them.
    EXPECT_EQ(f.fileTexts(), (QStringList{u"mine unsaved"_qs, u"new"_qs, u"theirs"_qs}));
}

TEST(TabSaving, AClearWaitingForTheDiskGoesWithItsSheetRenamedElsewhere)
{
    // A rename shows as two file events, in either order.
    const struct {
        const char* name;
        bool oldNameFirst;
    } rows[] = {{"the old name's event first", true}, {"the new name's event first", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"saved"_qs});
        const QString url = f.url(f.front());
        const QString renamed = f.folder + u"/renamed.txt"_qs;
        // Failing writes keep the clear from writing the old text, so the clear stays pending
        // while the file is renamed.
        WriteFault::failing = true;
        f.type(u" and typed"_qs);
        f.selectAllAndType(f.front(), u"new"_qs);
        ASSERT_TRUE(f.front().document().pendingClear());
        change(f, url, "mv \"$F\" renamed.txt");
        // Both events are delivered, the old name's first or second depending on the row.
        f.tabs->fileChanged(row.oldNameFirst ? url : renamed);
        f.tabs->fileChanged(row.oldNameFirst ? renamed : url);

        WriteFault::failing = false;
        f.tabs->save(f.front());
        // The pending clear writes the old text into the renamed file rather than recreating the
        // old name.
        EXPECT_EQ(f.fileText(renamed), u"saved and typed"_qs) << "the old text keeps its file";
        EXPECT_EQ(f.frontText(), u"new"_qs);
        EXPECT_NE(f.url(f.front()), renamed);
        EXPECT_EQ(f.fileText(f.url(f.front())), u"new"_qs);
        // Only the renamed file and the new sheet: the old name is not recreated.
        EXPECT_EQ(f.files().size(), 2u);
    }
}

TEST(TabSaving, ATouchOrARewriteWithTheSavedTextKeepsUnsavedTypingInItsSheet)
{
    const OutsideChange rows[] = {
        {"touched", "touch \"$F\""},
        {"rewritten with the same text", "printf 'mine' > t.tmp && mv t.tmp \"$F\""},
    };
    for (const OutsideChange& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        // Every change after the first is held, and handed over as the file still changing.
        f.tabs->setChangePacing({std::chrono::milliseconds(100), std::chrono::seconds(10)});
        f.openSheets({u"mine"_qs});
        const QString url = f.url(f.front());
        f.type(u" unsaved"_qs);
        // Two events in a row: by the pacing set above, the second is held.
        f.tabs->fileChanged(url);
        f.tabs->fileChanged(url);
        QTest::qWait(20); // a later modification time than our own write's
        change(f, url, row.script);
        // The file's new stamp differs from the tab's own save, so the change cannot be passed
        // over as the tab's own write.
        ASSERT_FALSE(f.front().document().isOwnSave(f.store->stamp(url)));
        // Lets the held events be handed over before the save.
        QTest::qWait(400);

        f.tabs->save(f.front());
        // Though the file changed, its text equals what was saved, so the unsaved typing stays in
        // the same sheet with no status and no copy.
        EXPECT_TRUE(f.statuses.isEmpty());
        EXPECT_EQ(f.url(f.front()), url);
        EXPECT_EQ(f.fileText(url), u"mine unsaved"_qs);
        EXPECT_EQ(f.files().size(), 1u);
    }
}

TEST(TabSaving, SheetsWrittenOnTheWayToASaveOrAClearAreFound)
{
    // The folder's refresh passes our own writes over, so only the tab can index these.
    struct Row {
        const char* name;
        // With the front tab's sheet saved as "mine", makes a save or a clear write `word`'s
        // sheet on the way.
        std::function<void(TabsFixture&, const QString& url)> act;
        QString word;
        // Whether onKeptBoth is expected to report the sheet holding the other program's text.
        bool keptBoth;
    };
    // Types unsaved text, then rewrites the file in place, so the next save or clear finds a
    // conflict.
    const auto changedBeside = [](TabsFixture& f, const QString& url) {
        f.type(u" unsaved"_qs);
        change(f, url, outsideChanges[0].script);
    };
    const Row rows[] = {
        {"a save finds the file changed",
         [&](TabsFixture& f, const QString& url) {
             changedBeside(f, url);
             f.tabs->save(f.front());
         },
         u"theirs"_qs, true},
        {"an autosave finds the file changed",
         [&](TabsFixture& f, const QString& url) {
             changedBeside(f, url);
             f.tabs->autosave(f.front());
         },
         u"theirs"_qs, true},
        {"a clear finds the file changed",
         [&](TabsFixture& f, const QString& url) {
             changedBeside(f, url);
             f.selectAllAndType(f.front(), u"new"_qs);
         },
         u"theirs"_qs, true},
        {"a clear finishes an earlier clear that waited for the disk",
         [](TabsFixture& f, const QString&) {
             f.type(u" more"_qs);
             // The autosave fails, so the clear below cannot write its old text and waits.
             WriteFault::failing = true;
             f.tabs->autosave(f.front());
             f.selectAllAndType(f.front(), u"second"_qs); // waits for the write
             ASSERT_EVENTUALLY(!f.front().isWriting());
             // Stops the pending save; the clear it left is still pending, as asserted next.
             f.front().cancelSave();
             ASSERT_TRUE(f.front().document().pendingClear()) << "the write failed";
             WriteFault::failing = false;
             // The third clear first finishes the earlier clear, writing the sheet that holds
             // "more" on its way.
             f.selectAllAndType(f.front(), u"third"_qs);
         },
         u"more"_qs, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        std::optional<SheetFile> theirs;
        // Records the file that keeps the other program's text, if the controller reports one.
        f.tabs->onKeptBoth = [&](const TabsController::TabPointer&, const SheetFile& file) {
            theirs = file;
        };
        f.openSheets({u"mine"_qs});
        row.act(f, f.url(f.front()));
        EXPECT_TRUE(f.found(row.word));
        EXPECT_EQ(theirs.has_value(), row.keptBoth) << "told of the sheet that holds theirs";
        if (row.keptBoth) {
            // value() returns an empty string when there is no status, so a missing status fails
            // the comparison instead of reading past the list.
            EXPECT_EQ(f.statuses.value(f.statuses.size() - 1),
                      u"The sheet changed in another app. Both versions are saved."_qs);
            // Guarded so a row whose callback never came does not dereference an empty optional.
            if (theirs) {
                EXPECT_EQ(f.fileText(theirs->url), u"theirs"_qs);
            }
        }
    }
}

TEST(TabSaving, ADeletedSheetIsWrittenAgainFromTheTab)
{
    TabsFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    // Deleted behind the tab's back before the file event arrives.
    ASSERT_TRUE(QFile::remove(url));
    f.tabs->fileChanged(url);
    // A deleted file does not empty the tab: the text stays as it was.
    EXPECT_EQ(f.frontText(), u"mine"_qs);
    f.type(u"!"_qs);
    f.tabs->save(f.front());
    // The next save writes the sheet again under the same url.
    EXPECT_EQ(f.fileText(url), u"mine!"_qs);
}

TEST(TabSaving, TheOwnWriteIsNotTakenForAnOutsideChange)
{
    TabsFixture f;
    f.openSheets({u"mine"_qs});
    f.type(u" and more"_qs);
    f.tabs->save(f.front());
    f.type(u"!"_qs); // unsaved: a reload would have to keep both
    // The event for the tab's own save must be recognized as such, so the unsaved "!" needs no
    // copy.
    f.tabs->fileChanged(f.url(f.front()));
    EXPECT_EQ(f.files().size(), 1u);
    EXPECT_EQ(f.frontText(), u"mine and more!"_qs);
    EXPECT_TRUE(f.statuses.isEmpty());
}

TEST(TabSaving, ANotesFolderReachedThroughALinkIsOneFolder)
{
    TabsFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    const QString link = f.temp.filePath(u"link"_qs);
    // A link to the notes folder, so the same sheet can be reached by two paths.
    ASSERT_TRUE(QFile::link(f.folder, link));
    const QString linked = link + u"/"_qs + url.section(u'/', -1);
    EXPECT_EQ(TabsController::standardized(linked), TabsController::standardized(url));

    // Opened through the link, the sheet must match the existing tab rather than open a second
    // one.
    f.tabs->open(f.store->sheetFile(linked));
    EXPECT_EQ(f.tabs->tabs().size(), 1) << "the same sheet";
    change(f, url, outsideChanges[0].script);
    // An event reported under the linked path still reaches the tab opened through the real path.
    f.tabs->fileChanged(linked);
    EXPECT_EQ(f.frontText(), u"theirs"_qs);
}

TEST(TabSaving, TheQuickNoteAndATabOfTheSameFileBothTakeTheChange)
{
    TabsFixture f;
    f.openSheets({u"a"_qs});
    // The quick note is a tab of its own, apart from the tab list the fixture's texts() reads.
    const auto note = f.tabs->startQuickNote();
    f.type(*note, u"note"_qs);
    f.tabs->save(*note);
    const SheetFile file = *note->document().file();
    f.tabs->open(file); // the main window opens the note's sheet beside the note
    ASSERT_EQ(f.texts(), (QStringList{u"a"_qs, u"note"_qs}));
    change(f, file.url, outsideChanges[1].script);
    f.tabs->fileChanged(file.url);
    EXPECT_EQ(f.frontText(), u"theirs"_qs);
    // The quick note's editor takes the outside text as well as the main window's tab.
    EXPECT_EQ(note->editor().storage(), u"theirs"_qs);
    // Two files: "a" and the note's sheet, with no copy made for either tab.
    EXPECT_EQ(f.files().size(), 2u);
}

} // namespace

namespace {

TEST(TabSaving, TheRetryLogsEachInterruptedSaveItMovesToTheTrash)
{
    TabsFixture f;
    f.tabs->restore({});
    QStringList lines;
    Log::setSink([&](LogCategory, const QString& line) { lines.append(line); });
    // Named in the pattern of an interrupted save's temporary file, with a fresh uuid so no real
    // file is hit.
    const QString name =
        u".quendril-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".tmp"_qs;
    const QString leftover = f.temp.write(u"notes/"_qs + name, "text of a save cut off");
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Backdated two days; the retry is expected to move this file, as checked below.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
    file.close();

    f.tabs->retryFailedSaves();
    // Cleared before the captured list goes out of scope, so the sink never writes into a dead
    // local.
    Log::setSink({});
    EXPECT_FALSE(QFile::exists(leftover));
    ASSERT_EQ(lines.size(), 1);
    const QString prefix = u"moved interrupted save to the Trash: "_qs;
    ASSERT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    // The logged path is where the file now lies; reading it shows the text was moved intact.
    QFile trashed(lines[0].mid(prefix.size()));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), "text of a save cut off");
}

} // namespace

namespace {

// Both conditions together mean the disk holds exactly the editor's text.
bool settled(Tab& tab)
{
    return !tab.isWriting() && !tab.document().isDirty();
}

TEST(TabSaving, AnAutosaveLeavesTheFileWorkToTheWriterAndTypingGoesOn)
{
    TabsFixture f;
    f.tabs->restore({});
    // Slows every flush by 300 ms, so the writer is visibly busy after the autosave returns.
    WriteFault::flushDelay = 300;
    f.type(u"first"_qs);
    QElapsedTimer held;
    held.start();
    f.tabs->autosave(f.front());
    // The autosave hands the work to the writer, so the main thread comes back well inside the
    // flush delay.
    EXPECT_LT(held.elapsed(), 150) << "the main thread waited for the disk";
    EXPECT_TRUE(f.front().isWriting());
    f.type(u" second"_qs);
    f.tabs->autosave(f.front()); // a second write of the same sheet waits for the first
    ASSERT_EVENTUALLY(settled(f.front()));
    EXPECT_EQ(f.fileText(f.url(f.front())), u"first second"_qs);
    // The two autosaves of the same sheet land in one file, not in two.
    EXPECT_EQ(f.files().size(), 1);
    EXPECT_TRUE(f.found(u"second"_qs));
}

TEST(TabSaving, ALongTextIsHeldOnceAtRestAndItsEditorGetsACopyOfItsOwnWhenEdited)
{
    // At rest the editor, the document and what the file holds share one buffer; a key after a
    // save waits for the editor's own copy, made elsewhere, instead of copying the whole text on
    // the main thread, and the keys' Return and Backspace read only the units they need.
    TabsFixture f;
    f.tabs->restore({});
    // 400,000 UTF-16 units, long enough for a copy to count.
    const QString long_(400'000, u'a');
    f.type(long_);
    f.tabs->autosave(f.front());
    ASSERT_EVENTUALLY(settled(f.front()));
    const SheetDocument& document = f.front().document();
    TextViewEditor& editor = f.front().editor();
    // Compares buffer addresses, not contents: true only when the document, its saved text and the
    // editor share one buffer.
    const auto heldOnce = [&] {
        return document.text().constData() == document.lastSavedText()->constData() &&
               editor.storage().constData() == document.text().constData();
    };
    EXPECT_TRUE(heldOnce());
    QuendrilTextView& view = TabsFixture::view(f.front());
    const std::function<void()> keys[] = {
        [&] { f.type(u"b"_qs); },
        [&] { view.insertNewline(); },
        [&] { view.deleteBackward(); },
        [&] { f.type(u"c"_qs); },
    };
    for (const auto& key : keys) {
        key();
        EXPECT_TRUE(editor.isAwaitingCopy()) << "the key waits for a copy made elsewhere";
        ASSERT_EVENTUALLY(!editor.isAwaitingCopy());
        // The editor's copy is its own buffer, apart from the saved text it was made from.
        EXPECT_NE(editor.storage().constData(), document.lastSavedText()->constData());
        // Saving the edited text shares one buffer among all three again.
        f.tabs->autosave(f.front());
        ASSERT_EVENTUALLY(settled(f.front()));
        EXPECT_TRUE(heldOnce());
    }
    f.tabs->saveAll();
    // b, then a newline, which the backspace removes, then c: the long text followed by "bc".
    EXPECT_EQ(f.fileText(f.url(f.front())), long_ + u"bc"_qs);
    EXPECT_EQ(f.front().document().text(), long_ + u"bc"_qs);
    EXPECT_EQ(editor.storage(), long_ + u"bc"_qs);
}

TEST(TabSaving, AFileEventDuringAWriteIsCheckedOnceTheWriteHasLanded)
{
    struct Row {
        const char* name;
        QByteArray outside; // what another program writes during the write; empty: nothing
        QStringList files;
    };
    const Row rows[] = {
        {"the event of our own rename", {}, {u"abc"_qs}},
        {"another program's write after ours", "theirs", {u"abc"_qs, u"theirs"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"a"_qs});
        const QString url = f.url(f.front());
        // The flush is slowed by 400 ms so the rename is visible while the write is still under
        // way.
        WriteFault::flushDelay = 400;
        f.type(u"b"_qs);
        f.tabs->autosave(f.front());
        // Renamed into place, the folder's flush still under way.
        ASSERT_EVENTUALLY(f.fileText(url) == u"ab"_qs);
        ASSERT_TRUE(f.front().isWriting());
        // Typed while the write is under way, so the tab is dirty when the event arrives.
        f.type(u"c"_qs);
        if (!row.outside.isEmpty()) {
            QFile file(url);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(row.outside);
        }
        // The event comes during the write; it is checked only after the write lands, when our own
        // rename can be told apart from another program's write.
        f.tabs->fileChanged(url);
        ASSERT_EVENTUALLY(settled(f.front()));
        // Our own rename yields one file; a real outside write is kept as a second file beside the
        // user's text.
        EXPECT_EQ(f.fileTexts(), row.files);
        EXPECT_EQ(f.frontText(), u"abc"_qs);
        EXPECT_EQ(f.fileText(url), u"abc"_qs);
    }
}

// The write is finished inside the edit so that the clear gets its undo step; the file event
// that came meanwhile must not reload their text under the keys being typed.
TEST(TabSaving, SelectAllAndTypeDuringAWriteThatAFileEventWaitsForTypesOverTheUsersText)
{
    TabsFixture f;
    f.openSheets({u"ab"_qs});
    const QString url = f.url(f.front());
    WriteFault::flushDelay = 400;
    f.type(u"c"_qs);
    f.tabs->autosave(f.front());
    // The rename has landed but the slowed flush keeps the write under way.
    ASSERT_EVENTUALLY(f.fileText(url) == u"abc"_qs);
    ASSERT_TRUE(f.front().isWriting());
    {
        QFile file(url);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Another program's write after ours, whose event waits for that write to finish.
        file.write("their longer text");
    }
    f.tabs->fileChanged(url);
    // The clear comes while the event still waits, and must type over the user's text, not over a
    // reload of theirs.
    f.selectAllAndType(f.front(), u"n"_qs);
    EXPECT_EQ(f.frontText(), u"n"_qs);
    // The document and the editor must agree once the clear is done.
    EXPECT_EQ(f.front().document().text(), f.front().editor().storage());
    ASSERT_EVENTUALLY(settled(f.front()));
    f.tabs->saveAll();
    EXPECT_EQ(f.fileText(url), u"their longer text"_qs);
    // The user's text stays kept apart from both the new sheet and the other program's text.
    EXPECT_EQ(f.fileTexts(), (QStringList{u"abc"_qs, u"n"_qs, u"their longer text"_qs}));
}

TEST(TabSaving, AFailedBackgroundWriteReachesTheRetryAndKeepsTheTabOpen)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs});
    const QString url = f.url(f.front());
    WriteFault::failing = true;
    f.type(u" more"_qs);
    f.tabs->autosave(f.front());
    // Waits for the background write to finish failing before checking what it left.
    ASSERT_EVENTUALLY(!f.front().isWriting());
    EXPECT_TRUE(f.front().document().lastSaveFailed());
    EXPECT_TRUE(f.tabs->isRetryingSaves());
    EXPECT_EQ(f.failureChanges, QList<bool>{true});
    // Refused, since the tab's text never reached disk.
    f.tabs->close(0);
    EXPECT_EQ(f.tabs->tabs().size(), 2) << "a tab whose text is not on disk stays open";

    WriteFault::failing = false;
    // Called directly with writes working again, so the text is on disk right after it returns.
    f.tabs->retryFailedSaves();
    EXPECT_EQ(f.fileText(url), u"a more"_qs);
    EXPECT_FALSE(f.tabs->isRetryingSaves());
}

TEST(TabSaving, SavingAllWaitsForTheWritesUnderWay)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs});
    // Slow flushes keep both autosaves under way when saveAll is called.
    WriteFault::flushDelay = 200;
    f.type(f.at(0), u"1"_qs);
    f.type(f.at(1), u"2"_qs);
    f.tabs->autosave(f.at(0));
    f.tabs->autosave(f.at(1));
    // Typed while tab 0's write is under way, so saveAll must wait for it and then write "3" as
    // well.
    f.type(f.at(0), u"3"_qs);
    f.tabs->saveAll();
    for (qsizetype i = 0; i < 2; ++i)
        EXPECT_TRUE(settled(f.at(i))) << i;
    // Tab 0 holds both keys typed around its write.
    EXPECT_EQ(f.fileText(f.url(f.at(0))), u"a13"_qs);
    EXPECT_EQ(f.fileText(f.url(f.at(1))), u"b2"_qs);
    EXPECT_EQ(f.files().size(), 2);
}

} // namespace

/*
 * Tests SheetDocument against a real SheetStore in a temporary folder, one case of typing,
 * clearing, saving, undo or another program's write per test, checked by reading back the folder's
 * .txt files. Other programs are played by direct writes: in place, keeping the inode, or through
 * a temporary file renamed over the sheet. A failing disk is played by giving the store system
 * calls that set errno and return -1, and putting the real calls back afterwards. Sleeps of a few
 * milliseconds before an outside write give it a file stamp that differs from the document's own
 * save. Where another program must land in the middle of a write, the test splits the save into
 * beginSave, the job's run and finishSave.
 */
#include "QuendrilCore/sheets/SheetDocument.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"
#include "WriteAfterRead.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

// Fixed time for creating sheets and dating edits, in UTC like every store here, so the dates the
// tests compare match exactly.
const QDateTime t0 = QDateTime::fromString(u"2024-03-05T09:07:03Z"_qs, Qt::ISODate);

// The write path of a full disk: no temporary file can be made.
SheetStore::SystemCalls fullDisk()
{
    // Starts from the real calls, so openat is the only call replaced and every other call still
    // reaches the system.
    SheetStore::SystemCalls calls = SheetStore::realSystemCalls();
    // Every openat fails with ENOSPC. The tests expect a clear made under these calls to wait as a
    // pending clear, and a save to fail without touching the sheet.
    calls.openat = [](int, const char*, int, mode_t) {
        errno = ENOSPC;
        return -1;
    };
    return calls;
}

// Each test gets its own temporary folder and an unencrypted store rooted in it. Sheets are the
// folder's .txt files.
class SheetDocumentTest : public ::testing::Test {
protected:
    TempDir temp;
    // Declared after temp, and members are built in declaration order, so the folder exists when
    // the store takes its path.
    SheetStore store{temp.path(), QTimeZone::utc(), SheetEncryption::off()};

    QStringList sheetNames() const
    {
        // Only .txt files count as sheets. A leftover file such as other.tmp or other-editor.swp
        // is skipped. Sorting by name keeps the order stable between runs.
        return QDir(temp.path()).entryList({u"*.txt"_qs}, QDir::Files, QDir::Name);
    }
    QByteArray contents(const QString& url) const
    {
        QFile file(url);
        // A file that cannot be opened reads as an empty array, so a missing sheet and an empty
        // one look alike here. Tests that must tell them apart use sheetNames or the store
        // instead.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Another program's write: in place, keeping the inode.
    void rewriteInPlace(const QString& url, const QByteArray& bytes)
    {
        QFile file(url);
        // An ASSERT inside a void helper returns only from the helper. The test goes on, but the
        // fatal failure stays recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Another program's save through a temporary file renamed over the sheet (a new inode).
    void renameOver(const QString& url, const QByteArray& bytes)
    {
        // The bytes go into a .swp file in the same folder, which the *.txt filter skips. rename
        // then swaps the sheet in one step and gives it a new inode.
        const QString temporary = temp.write(u"other-editor.swp"_qs, bytes);
        ASSERT_EQ(
            ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(url).constData()),
            0);
    }
    // A document attached to a saved sheet holding `text`.
    SheetDocument savedSheet(const QString& text)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        const auto file = store.create(text, t0);
        EXPECT_TRUE(file);
        // The stamp is read right after the create, so isOwnSave holds until some later write
        // changes the file.
        return SheetDocument(*file, text, store.stamp(file->url));
    }
    static TextEdit replaceAll(const SheetDocument& document, const QString& with)
    {
        // The range runs from 0 to the current length, covering the whole text, as select-all
        // followed by typing does.
        return {{0, document.length()}, with};
    }
    // A sheet saved as `saved`, `typed` at its end, then all of it replaced by `replacement` at
    // `replacedAt` while the disk is full, so that the clear waits. The disk stays full.
    SheetDocument withPendingClear(const QString& saved, const QString& typed,
                                   const QString& replacement, const QDateTime& replacedAt = t0)
    {
        // Saved as `saved`, then typed at its end, so the sheet holds unsaved text. This is the
        // old text the clear below must keep.
        SheetDocument document = savedSheet(saved);
        document.apply({{saved.size(), saved.size()}, typed}, EditOrigin::userInput, t0, store);
        // The full disk is set only after the typing and the creation, so just the clear meets it
        // and has to wait.
        store.setSystemCalls(fullDisk());
        // replacedAt becomes the start time of the new text.
        // ClearsMadeWhileTheDiskFailsAreEachWrittenInTurn later expects its sheet to carry this
        // date.
        document.apply(replaceAll(document, replacement), EditOrigin::userInput, replacedAt, store);
        return document;
    }
};

// Another program that writes the sheet again while the keep-both copy is being flushed.
struct WriteDuringFlush {
    // Kept as encoded bytes, ready for the raw ::open below.
    QByteArray url;
    QByteArray bytes;
    // Makes the write happen once. The first fdatasync sets it, and later flushes only sync.
    bool done = false;
};
// A global, because the fdatasync lambda below captures nothing and so has to reach its state from
// here. Each test that uses it assigns it first.
WriteDuringFlush writeDuringFlush;

SystemCalls writingDuringFlush()
{
    // Based on SystemCalls::kernel. Only fdatasync is replaced.
    SystemCalls calls = SystemCalls::kernel();
    // On the first flush, another program's write lands in the sheet before the flush runs. The
    // document is mid-copy at that moment, which is the race the test plays out.
    calls.fdatasync = [](int file) {
        if (!writeDuringFlush.done) {
            writeDuringFlush.done = true;
            // O_TRUNC without O_CREAT rewrites the existing sheet in place, keeping its inode. The
            // open fails if the file is gone, and EXPECT_GE reports it.
            const int other = ::open(writeDuringFlush.url.constData(), O_WRONLY | O_TRUNC);
            EXPECT_GE(other, 0);
            EXPECT_EQ(::write(other, writeDuringFlush.bytes.constData(),
                              size_t(writeDuringFlush.bytes.size())),
                      writeDuringFlush.bytes.size());
            ::close(other);
        }
        return ::fdatasync(file);
    };
    return calls;
}

} // namespace

// A dirty sheet reloads an outside version, and a newer one lands while the keep-both copy is
// flushed. The test expects the newer version to stay in the sheet, then the next reload to keep
// it beside the user's text, leaving all three texts in the folder.
TEST_F(SheetDocumentTest, KeepingBothNeverWritesOverAVersionThatCameDuringTheCopy)
{
    SheetDocument dirty = savedSheet(u"v1"_qs);
    const QString url = dirty.file()->url;
    dirty.apply({{2, 2}, u" mine"_qs}, EditOrigin::userInput, t0, store);
    // Sleeps so the outside write gets an mtime later than the document's own save.
    QThread::msleep(5);
    rewriteInPlace(url, "theirs 1");
    // The stamp of "theirs 1", the bytes being reloaded. It is passed to reload so the document
    // can notice that the file moved on after the read.
    const std::optional<FileStamp> read = store.stamp(url);
    QThread::msleep(5);
    writeDuringFlush = {QFile::encodeName(url), "theirs 2 written later"};
    store.setSystemCalls(writingDuringFlush());

    // unchanged: the document neither takes the text over nor writes its own text over the version
    // that came during the copy.
    EXPECT_EQ(dirty.reload(u"theirs 1"_qs, store, t0, read), ReloadOutcome::unchanged());
    EXPECT_TRUE(writeDuringFlush.done);
    EXPECT_EQ(contents(url), "theirs 2 written later");
    // Still dirty and not a failed save: " mine" simply has not reached the disk yet.
    EXPECT_TRUE(dirty.isDirty());
    EXPECT_FALSE(dirty.lastSaveFailed());

    // The newer version's turn: kept beside the text too, and nothing of either is lost.
    store.setSystemCalls(SystemCalls::kernel());
    // A fresh stamp matching "theirs 2" makes this an ordinary outside change of a dirty sheet.
    // The expectation is keptBoth, with the user's text in the sheet.
    const ReloadOutcome outcome =
        dirty.reload(u"theirs 2 written later"_qs, store, t0, store.stamp(url));
    EXPECT_EQ(outcome.kind, ReloadOutcome::Kind::keptBoth);
    EXPECT_EQ(contents(url), "v1 mine");
    QByteArrayList texts;
    for (const QString& name : sheetNames())
        texts.append(contents(temp.filePath(name)));
    std::sort(texts.begin(), texts.end());
    // Exactly three sheets, one per text. The copy of "theirs 1" from the first reload survives,
    // and neither outside text was lost or duplicated.
    EXPECT_EQ(texts, (QByteArrayList{"theirs 1", "theirs 2 written later", "v1 mine"}));
}

// In each row, a version lands right after the document reads the file, through a file event or a
// save. The document must not take it for the version it read. After more typing and a save, the
// later text must exist in some sheet while the document's own file holds its text.
TEST_F(SheetDocumentTest, AVersionWrittenJustAfterTheReadIsNeverTakenForTheOneRead)
{
    const QByteArray later = "theirs, written right after the read";
    struct Row {
        const char* name;
        QByteArray outside; // what another program wrote before the read
        // When true, the document is dirty at the read, so a save has something to write.
        bool unsaved;       // the user typed " mine" before it
        // How the document comes to read the file.
        std::function<void(SheetDocument&, SheetStore&, const QString& url)> read;
    };
    // Reads through the store with a stamp out-parameter, so reload gets the stamp of exactly the
    // bytes read, not of whatever lands afterwards.
    const auto fileEvent = [](SheetDocument& document, SheetStore& store, const QString& url) {
        std::optional<FileStamp> stamp;
        const auto disk = store.read(url, &stamp);
        ASSERT_TRUE(disk);
        document.reload(disk->text, store, t0, stamp);
    };
    // The url goes unused. The save's event is dropped, because the final folder contents are what
    // is checked.
    const auto save = [](SheetDocument& document, SheetStore& store, const QString&) {
        (void)document.saveIfNeeded(store, t0);
    };
    const Row rows[] = {
        {"a file event taken over by a clean sheet", "v2 from another app", false, fileEvent},
        {"a save that finds the user's own text on disk", "v1 mine", true, save},
        {"a save that keeps both versions", "v2 theirs", true, save},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder and store, so files from earlier rows cannot satisfy a
        // later row's checks.
        TempDir folder;
        SheetStore rowStore(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        const auto file = rowStore.create(u"v1"_qs, t0);
        ASSERT_TRUE(file);
        SheetDocument document(*file, u"v1"_qs, rowStore.stamp(file->url));
        if (row.unsaved)
            document.apply({{2, 2}, u" mine"_qs}, EditOrigin::userInput, t0, rowStore);
        // The outside version is written in place before the read, so the read sees it.
        rewriteInPlace(file->url, row.outside);
        // The row's read must let this write land, and hasLanded checks that it did before
        // anything else is looked at.
        const WriteAfterRead other(rowStore, file->url, later);

        row.read(document, rowStore, file->url);
        ASSERT_TRUE(other.hasLanded());
        // More typing, then a save. The save has to cope with the later version that is now on
        // disk.
        document.apply({{document.length(), document.length()}, u" typed"_qs},
                       EditOrigin::userInput, t0, rowStore);
        (void)document.saveIfNeeded(rowStore, t0);

        QByteArrayList texts;
        for (const QString& name : QDir(folder.path()).entryList({u"*.txt"_qs}, QDir::Files))
            texts.append(contents(folder.filePath(name)));
        // Joins the texts into the failure message to show which versions the folder holds.
        EXPECT_TRUE(texts.contains(later)) << texts.join(" | ").toStdString();
        // The document's file ends holding the document's text, with nothing left unsaved.
        EXPECT_EQ(contents(file->url), document.text().toUtf8());
        EXPECT_FALSE(document.isDirty());
    }
}

// Replacing the whole text starts a new sheet only for user input of more than one character.
// Commands, undo/redo and a one-character text keep the sheet, and the save then writes the
// replacement into the same file.
TEST_F(SheetDocumentTest, TypingOverTheWholeTextStartsANewSheetOnlyForTyping)
{
    struct Row {
        const char* name;
        QString text;
        EditOrigin origin;
        QString replacement;
        bool startsNewSheet;
    };
    const Row rows[] = {
        {"select all and type", u"old text"_qs, EditOrigin::userInput, u"new"_qs, true},
        {"select all and delete", u"old text"_qs, EditOrigin::userInput, u""_qs, true},
        {"a command keeps the sheet", u"old text"_qs, EditOrigin::command, u"OLD TEXT"_qs, false},
        {"undo keeps the sheet", u"old text"_qs, EditOrigin::undoRedo, u"x"_qs, false},
        {"one character stays the same sheet", u"a"_qs, EditOrigin::userInput, u"b"_qs, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        SheetStore rowStore(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        const auto file = rowStore.create(row.text, t0);
        ASSERT_TRUE(file);
        SheetDocument document(*file, row.text, rowStore.stamp(file->url));

        // The edit is timed a minute after creation. The save below still uses t0.
        const EditEffect effect = document.apply({{0, document.length()}, row.replacement},
                                                 row.origin, t0.addSecs(60), rowStore);
        EXPECT_EQ(effect.kind == EditEffect::Kind::startedNewSheet, row.startsNewSheet);
        EXPECT_EQ(document.text(), row.replacement);
        const auto event = document.saveIfNeeded(rowStore, t0);
        if (row.startsNewSheet) {
            // The clear reports the file it left and the text that file still holds.
            EXPECT_EQ(effect.old, *file);
            EXPECT_EQ(effect.text, row.text);
            EXPECT_EQ(rowStore.read(file->url)->text, row.text) << "the old file keeps its text";
            if (row.replacement.isEmpty()) {
                // Per the row's message, a new sheet that is empty gets no write, and the document
                // stays without a file.
                EXPECT_FALSE(event) << "an empty new sheet is not written";
                EXPECT_FALSE(document.file());
            } else {
                ASSERT_TRUE(event);
                EXPECT_EQ(event->kind, SaveEvent::Kind::created);
                // The replacement goes to a different file, so the old one still holds the old
                // text (checked above).
                EXPECT_NE(event->file.url, file->url);
                EXPECT_EQ(rowStore.read(event->file.url)->text, row.replacement);
            }
        } else {
            // The sheet is kept: same file, now holding the replacement.
            EXPECT_EQ(document.file(), file);
            EXPECT_EQ(rowStore.read(file->url)->text, row.replacement);
        }
    }
}

// Text never saved has no file yet. A clear must write it out first, as a sheet dated by when
// typing began.
TEST_F(SheetDocumentTest, TextTypedBeforeItsFirstSaveIsSavedBeforeAClear)
{
    SheetDocument document;
    document.apply({{0, 0}, u"typed, never saved"_qs}, EditOrigin::userInput, t0, store);
    // The first typed edit sets the start time.
    EXPECT_EQ(document.startTime(), t0);
    const EditEffect effect = document.apply(replaceAll(document, u"fresh"_qs),
                                             EditOrigin::userInput, t0.addSecs(1), store);
    ASSERT_EQ(effect.kind, EditEffect::Kind::startedNewSheet);
    EXPECT_EQ(store.read(effect.old.url)->text, u"typed, never saved"_qs);
    // The old sheet's date is t0, the start of typing, not t0 + 1, the time of the clear.
    EXPECT_EQ(effect.old.date, t0) << "named after the moment typing began";
    EXPECT_FALSE(document.file());
    // The new text starts at the time of the clear.
    EXPECT_EQ(document.startTime(), t0.addSecs(1));
}

// When the old text cannot be written, the clear returns normal instead of startedNewSheet. The
// old text waits in pendingClear until a save works. The first working save finishes the clear
// into the old file, and the next save creates the new sheet.
TEST_F(SheetDocumentTest, AClearThatCannotBeSavedStaysPendingUntilASaveWorks)
{
    SheetDocument document = savedSheet(u"keep me"_qs);
    const QString url = document.file()->url;
    // Position 7 is the end of "keep me". The clear must therefore write "keep me!" and not just
    // leave the file as it is.
    document.apply({{7, 7}, u"!"_qs}, EditOrigin::userInput, t0, store); // unsaved change

    SheetStore::SystemCalls failing = SheetStore::realSystemCalls();
    failing.openat = [](int, const char*, int, mode_t) {
        errno = ENOSPC;
        return -1;
    };
    store.setSystemCalls(failing);
    EXPECT_EQ(
        document.apply(replaceAll(document, u"new"_qs), EditOrigin::userInput, t0, store).kind,
        EditEffect::Kind::normal);
    EXPECT_TRUE(document.pendingClear());
    EXPECT_EQ(document.pendingClear()->text, u"keep me!"_qs);
    // The save fails, returns no event and marks lastSaveFailed. The file keeps the bytes it had.
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    EXPECT_TRUE(document.lastSaveFailed());
    EXPECT_EQ(contents(url), "keep me") << "nothing reached the disk";
    // With a clear pending, closing asks for nothing. In particular it does not trash the file
    // that still has to take the old text.
    EXPECT_EQ(document.closeAction(store), CloseAction::none());

    store.setSystemCalls(SheetStore::realSystemCalls());
    // The first working save reports finishedClear and leaves the document without a file. The
    // caller saves again, and that save creates the sheet for "new".
    const auto finished = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->kind, SaveEvent::Kind::finishedClear);
    EXPECT_EQ(finished->text, u"keep me!"_qs);
    EXPECT_EQ(contents(url), "keep me!");
    EXPECT_FALSE(document.file());
    const auto created = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->kind, SaveEvent::Kind::created);
    EXPECT_EQ(contents(created->file.url), "new");
}

// An undo that restores exactly the text a pending clear held drops that clear. The next save is
// then a plain write to the same file, and no second sheet appears.
TEST_F(SheetDocumentTest, UndoingAClearBeforeItIsSavedDropsIt)
{
    SheetDocument document = savedSheet(u"abc"_qs);
    SheetStore::SystemCalls failing = SheetStore::realSystemCalls();
    failing.openat = [](int, const char*, int, mode_t) {
        errno = EIO;
        return -1;
    };
    store.setSystemCalls(failing);
    // Typing needs no write, so the failing openat does not matter yet. The clear on the next line
    // is what meets it.
    document.apply({{3, 3}, u"d"_qs}, EditOrigin::userInput, t0, store);
    document.apply(replaceAll(document, u"x"_qs), EditOrigin::userInput, t0, store);
    ASSERT_TRUE(document.pendingClear());
    // undoRedo with the full pre-clear text "abcd", as the editor's undo would send.
    document.apply(replaceAll(document, u"abcd"_qs), EditOrigin::undoRedo, t0, store);
    EXPECT_FALSE(document.pendingClear());
    store.setSystemCalls(SheetStore::realSystemCalls());
    const auto event = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, SaveEvent::Kind::wrote);
    // One sheet only: the dropped clear created nothing.
    EXPECT_EQ(sheetNames().size(), 1);
}

// Undo and redo across a clear point the document back at the existing files with reattach, so no
// extra sheets appear. When the old file changed meanwhile, detach instead makes the text a new
// sheet and leaves the changed file alone.
TEST_F(SheetDocumentTest, UndoAndRedoAcrossAClearSwapFilesWithoutNewOnes)
{
    SheetDocument document = savedSheet(u"first sheet"_qs);
    const EditEffect effect = document.apply(replaceAll(document, u"second"_qs),
                                             EditOrigin::userInput, t0.addSecs(5), store);
    ASSERT_EQ(effect.kind, EditEffect::Kind::startedNewSheet);
    const auto second = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(second);
    EXPECT_EQ(sheetNames().size(), 2);

    // reattach takes the old file, the text it must hold and its current stamp. The document is
    // clean afterwards, so the save writes nothing.
    document.reattach(effect.old, effect.text, store.stamp(effect.old.url)); // undo
    EXPECT_FALSE(document.isDirty());
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    // Redo points back at the second sheet just written, again with nothing to save.
    document.reattach(second->file, u"second"_qs, store.stamp(second->file.url)); // redo
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    EXPECT_EQ(sheetNames().size(), 2);
    EXPECT_EQ(contents(effect.old.url), "first sheet");

    // When the old file changed meanwhile, undo makes the text a sheet of its own.
    rewriteInPlace(effect.old.url, "changed elsewhere");
    // detach at t0 + 9 drops the file and restarts the start time there. The next save creates a
    // new sheet.
    document.detach(t0.addSecs(9));
    EXPECT_FALSE(document.file());
    EXPECT_EQ(document.startTime(), t0.addSecs(9));
    const auto own = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->kind, SaveEvent::Kind::created);
    EXPECT_EQ(contents(effect.old.url), "changed elsewhere");
}

// Deleting all text never writes an empty file; the old bytes stay on disk. On close, an emptied
// sheet with a file asks to move that file to the trash. A document that never had a file asks for
// nothing.
TEST_F(SheetDocumentTest, AnEmptiedSheetIsNeverWrittenAndGoesToTheTrashOnClose)
{
    SheetDocument document = savedSheet(u"ab"_qs);
    const QString url = document.file()->url;
    // Two deletes, first the 'b' and then the 'a'. The last leaves the text empty.
    document.apply({{1, 2}, {}}, EditOrigin::userInput, t0, store);
    document.apply({{0, 1}, {}}, EditOrigin::userInput, t0, store);
    EXPECT_TRUE(document.isEmpty());
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    EXPECT_FALSE(document.lastSaveFailed());
    EXPECT_EQ(contents(url), "ab");
    EXPECT_EQ(document.closeAction(store), CloseAction::moveToTrash(url));
    EXPECT_EQ(SheetDocument().closeAction(store), CloseAction::none());
}

// The file name is Latin-1 bytes that are not valid UTF-8. The test checks that listing, reading,
// saving, reattaching and trashing all use these exact bytes, and that no second, differently
// named file appears.
TEST_F(SheetDocumentTest, ASheetWithALatin1NameIsSavedReopenedAndTrashedUnderThatName)
{
    const QByteArray name = "Einkaufsliste f\xFCr M\xE4rz.txt";
    const QByteArray path = QFile::encodeName(temp.path()) + '/' + name;
    // writeNamed takes the raw name bytes, as another program would create them.
    temp.writeNamed(name, "milk");
    const auto listed = store.listSheets();
    ASSERT_TRUE(listed && listed->size() == 1);
    const SheetFile file = listed->first();
    const auto read = store.read(file.url);
    ASSERT_TRUE(read) << "the listed name opens";
    SheetDocument document(file, read->text, store.stamp(file.url));

    document.apply({{4, 4}, u", eggs"_qs}, EditOrigin::userInput, t0, store);
    const auto saved = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind, SaveEvent::Kind::wrote);
    EXPECT_EQ(document.file(), file);
    // entryNames returns raw bytes. One entry, with the same name, shows the save wrote over the
    // file instead of making a new one.
    EXPECT_EQ(temp.entryNames(), QList<QByteArray>{name});
    EXPECT_EQ(FileSystem::readFile(path).value_or(QByteArray()), "milk, eggs");
    // The stamp after the save counts as the document's own, so a file event for it would be
    // skipped.
    EXPECT_TRUE(document.isOwnSave(store.stamp(file.url)));

    // Undo across a clear goes back to the file it left.
    const EditEffect cleared =
        document.apply(replaceAll(document, u"x"_qs), EditOrigin::userInput, t0, store);
    ASSERT_EQ(cleared.kind, EditEffect::Kind::startedNewSheet);
    EXPECT_EQ(cleared.old, file);
    // Undo through reattach, with the text the old file holds.
    document.reattach(file, u"milk, eggs"_qs, store.stamp(file.url));
    // Position 10 is the end of "milk, eggs".
    document.apply({{10, 10}, u", tea"_qs}, EditOrigin::userInput, t0, store);
    ASSERT_TRUE(document.saveIfNeeded(store, t0));
    EXPECT_EQ(temp.entryNames(), QList<QByteArray>{name});
    EXPECT_EQ(FileSystem::readFile(path).value_or(QByteArray()), "milk, eggs, tea");

    // A command that empties the text keeps the sheet, since only user input starts a new one. The
    // close then trashes this file.
    document.apply(replaceAll(document, {}), EditOrigin::command, t0, store);
    EXPECT_EQ(document.closeAction(store), CloseAction::moveToTrash(file.url));
    ASSERT_TRUE(store.moveToTrash(file.url));
    EXPECT_TRUE(temp.entryNames().isEmpty());
}

// An outside change is taken over by a clean document and kept beside a dirty one. Each case runs
// for an in-place rewrite and for a rename over. The dirty case finds the change during its save,
// with no reload first.
TEST_F(SheetDocumentTest, OutsideChangesAreTakenOverOrKeptBeside)
{
    struct Row {
        const char* name;
        bool throughATemporaryFile;
    };
    const Row rows[] = {{"rewritten in place", false}, {"renamed over", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto change = [&](const QString& url, const QByteArray& bytes) {
            row.throughATemporaryFile ? renameOver(url, bytes) : rewriteInPlace(url, bytes);
        };
        // Nothing unsaved: the tab takes the change over.
        SheetDocument clean = savedSheet(u"v1"_qs);
        // The sleep gives the outside write a later mtime than the create.
        QThread::msleep(5);
        change(clean.file()->url, "v2 from another app");
        ASSERT_FALSE(clean.isOwnSave(store.stamp(clean.file()->url)));
        EXPECT_EQ(clean.reload(u"v2 from another app"_qs, store, t0).kind,
                  ReloadOutcome::Kind::reloaded);
        EXPECT_EQ(clean.text(), u"v2 from another app"_qs);
        // After a takeover, the reload's stamp counts as the document's own.
        EXPECT_TRUE(clean.isOwnSave(store.stamp(clean.file()->url)));

        // Unsaved text: both versions are kept, and the save finds the change by itself.
        SheetDocument dirty = savedSheet(u"v1"_qs);
        const QString url = dirty.file()->url;
        dirty.apply({{2, 2}, u" mine"_qs}, EditOrigin::userInput, t0, store);
        QThread::msleep(5);
        change(url, "theirs");
        const auto event = dirty.saveIfNeeded(store, t0);
        ASSERT_TRUE(event);
        // keptBoth: event->file is the document's own file, which now holds "v1 mine". event->text
        // and event->theirs hold the outside text, now in a sheet of its own.
        EXPECT_EQ(event->kind, SaveEvent::Kind::keptBoth);
        EXPECT_EQ(event->file, dirty.file());
        EXPECT_EQ(event->text, u"theirs"_qs);
        EXPECT_EQ(contents(event->theirs.url), "theirs");
        EXPECT_EQ(contents(url), "v1 mine");
        const QStringList names = sheetNames();
        int copies = 0;
        for (const QString& name : names)
            copies += contents(temp.filePath(name)) == "theirs";
        // Exactly one copy of "theirs": the keep-both step made a single copy.
        EXPECT_EQ(copies, 1);
        // The rows share temp, so each row empties the folder before the next starts.
        for (const QString& name : names)
            QFile::remove(temp.filePath(name));
    }
}

// A file whose stamp changed while its text did not is still the sheet's own file. A reload with
// the same text leaves the document unchanged. A later clear finds the old text already in the
// file and makes no copy.
TEST_F(SheetDocumentTest, AFileTouchedBesideUnsavedTextIsStillTheSheetsOwnFile)
{
    const struct {
        const char* name;
        std::function<void(const QString& url)> change;
    } rows[] = {
        {"touched",
         [](const QString& url) {
             // utimensat with null times sets the file's times to now, without changing its
             // contents.
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(url).constData(), nullptr, 0), 0);
         }},
        {"renamed over with the same text", [this](const QString& url) { renameOver(url, "v1"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SheetDocument document = savedSheet(u"v1"_qs);
        const SheetFile file = *document.file();
        document.apply({{2, 2}, u" more"_qs}, EditOrigin::userInput, t0, store);
        // Sleeps longer here, so the touch is sure to produce a different mtime.
        QThread::msleep(20);
        row.change(file.url);
        ASSERT_FALSE(document.isOwnSave(store.stamp(file.url)));
        EXPECT_EQ(document.reload(u"v1"_qs, store, t0).kind, ReloadOutcome::Kind::unchanged);

        // Clean again, then cleared: the file holds the old text, so it needs no copy.
        document.apply({{2, 7}, {}}, EditOrigin::undoRedo, t0, store);
        const EditEffect cleared =
            document.apply(replaceAll(document, u"new"_qs), EditOrigin::userInput, t0, store);
        ASSERT_EQ(cleared.kind, EditEffect::Kind::startedNewSheet);
        EXPECT_EQ(cleared.old, file);
        // section(u'/', -1) gives the last path part, the file name. Only the original sheet
        // exists.
        EXPECT_EQ(sheetNames(), QStringList{file.url.section(u'/', -1)});
        // cleared.old.url and file.url are the same file. The second remove just finds nothing.
        QFile::remove(cleared.old.url);
        QFile::remove(file.url);
    }
}

// A file emptied elsewhere has nothing to keep. The next save writes the unsaved text into it and
// makes no copy, whether the save finds the change itself or a file event came first.
TEST_F(SheetDocumentTest, AFileEmptiedElsewhereTakesTheUnsavedTextWithoutACopy)
{
    struct Row {
        const char* name;
        bool throughATemporaryFile;
        bool fileEventFirst; // the tab hears of the change before its next save
    };
    const Row rows[] = {
        {"emptied in place, found by the save", false, false},
        {"renamed over, found by the save", true, false},
        {"emptied in place, file event first", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SheetDocument document = savedSheet(u"v1"_qs);
        const QString url = document.file()->url;
        document.apply({{2, 2}, u" mine"_qs}, EditOrigin::userInput, t0, store);
        QThread::msleep(5);
        row.throughATemporaryFile ? renameOver(url, {}) : rewriteInPlace(url, {});
        if (row.fileEventFirst) {
            // Reloading the empty text leaves the document unchanged, and it keeps its unsaved
            // text.
            EXPECT_EQ(document.reload(QString(), store, t0).kind, ReloadOutcome::Kind::unchanged);
            EXPECT_EQ(document.text(), u"v1 mine"_qs);
        }
        const auto event = document.saveIfNeeded(store, t0);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, SaveEvent::Kind::wrote);
        EXPECT_FALSE(document.lastSaveFailed());
        EXPECT_FALSE(document.isDirty());
        EXPECT_EQ(contents(url), "v1 mine");
        // One sheet: no copy was made for the empty version.
        EXPECT_EQ(sheetNames().size(), 1) << "an empty version needs no copy";
        for (const QString& name : sheetNames())
            QFile::remove(temp.filePath(name));
    }
}

// A deleted file gets written again by the next save. A file sealed with a key this store lacks is
// released instead: the locked store's save fails and writes nothing, and a later save creates a
// new sheet.
TEST_F(SheetDocumentTest, ADeletedFileIsWrittenAgainAndAnUnreadableOneIsLeftAlone)
{
    SheetDocument document = savedSheet(u"text"_qs);
    const QString url = document.file()->url;
    document.apply({{4, 4}, u"!"_qs}, EditOrigin::userInput, t0, store);
    QFile::remove(url);
    ASSERT_TRUE(document.saveIfNeeded(store, t0));
    EXPECT_EQ(contents(url), "text!");

    // Another instance sealed the file with a key this one does not have: the document lets go
    // of it and saves its text as a new sheet, and the store that is locked writes nothing.
    const SheetCipher cipher(*SheetCipher::makeKey());
    SheetStore sealing(temp.path(), QTimeZone::utc(), SheetEncryption::on(cipher));
    QThread::msleep(5);
    // Writes through the sealing store, so the file holds sealed bytes.
    ASSERT_TRUE(sealing.write(u"sealed elsewhere"_qs, url));
    const QByteArray sealed = contents(url);
    SheetStore locked(temp.path(), QTimeZone::utc(), SheetEncryption::locked());
    // Typing with the locked store passed in. The save through it then fails and releases the
    // file.
    document.apply({{5, 5}, u"?"_qs}, EditOrigin::userInput, t0, locked);
    EXPECT_FALSE(document.saveIfNeeded(locked, t0));
    EXPECT_TRUE(document.lastSaveFailed());
    EXPECT_EQ(contents(url), sealed);
    EXPECT_FALSE(document.file()) << "the unreadable file was let go";
    const auto event = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, SaveEvent::Kind::created);
    // The sealed bytes are untouched even after the working save, which created a different sheet.
    EXPECT_EQ(contents(url), sealed);
    EXPECT_EQ(contents(event->file.url), "text!?");
}

// The outside text is never replaced before a copy of it exists. When the copy cannot be made,
// every save fails and leaves the file alone. When the copy is made but the user's text cannot be
// written, a retry makes no second copy. Once the calls work, the sheet gets the user's text and
// two sheets remain.
TEST_F(SheetDocumentTest, KeepingBothNeverReplacesTheOutsideTextBeforeACopyExists)
{
    SheetDocument document = savedSheet(u"v1"_qs);
    const QString url = document.file()->url;
    document.apply({{2, 2}, u" mine"_qs}, EditOrigin::userInput, t0, store);
    QThread::msleep(5);
    rewriteInPlace(url, "theirs");

    // The copy cannot be created (exclusive renames fail), though plain replacing would work.
    SheetStore::SystemCalls noCreate = SheetStore::realSystemCalls();
    // renameat2 and linkat fail. The test comment calls these the exclusive renames, so creating
    // the copy fails. Plain renameat is left working.
    noCreate.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = ENOSPC;
        return -1;
    };
    noCreate.linkat = [](int, const char*, int, const char*, int) {
        errno = ENOSPC;
        return -1;
    };
    store.setSystemCalls(noCreate);
    // Two attempts, to show a failed save also leaves nothing behind for the next attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(document.saveIfNeeded(store, t0));
        EXPECT_TRUE(document.lastSaveFailed());
        EXPECT_EQ(contents(url), "theirs");
        EXPECT_EQ(sheetNames().size(), 1);
    }

    // The copy is made but the user's text cannot be written: a retry makes no second copy.
    SheetStore::SystemCalls noReplace = SheetStore::realSystemCalls();
    // Only plain renameat fails. The copy can be created, but the sheet itself cannot be replaced.
    noReplace.renameat = [](int, const char*, int, const char*) {
        errno = EROFS;
        return -1;
    };
    store.setSystemCalls(noReplace);
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    EXPECT_EQ(contents(url), "theirs");
    EXPECT_EQ(sheetNames().size(), 2);
    // The second attempt still leaves two sheets: the copy from the first attempt is reused.
    EXPECT_FALSE(document.saveIfNeeded(store, t0));
    EXPECT_EQ(sheetNames().size(), 2);

    store.setSystemCalls(SheetStore::realSystemCalls());
    const auto event = document.saveIfNeeded(store, t0);
    ASSERT_TRUE(event);
    EXPECT_FALSE(document.lastSaveFailed());
    EXPECT_EQ(contents(url), "v1 mine");
    ASSERT_EQ(sheetNames().size(), 2);
    QStringList texts;
    for (const QString& name : sheetNames())
        texts << QString::fromUtf8(contents(temp.filePath(name)));
    EXPECT_TRUE(texts.contains(u"theirs"_qs));
}

// prefix(count) never cuts a composed character. A count landing inside one extends to the
// character's end. In this text, "ab" is units 0 to 1, the family is units 2 to 9, 'e' is unit 10
// and the accent is 11. So count 3 returns units 0 to 9, and count 11 returns units 0 to 11.
TEST_F(SheetDocumentTest, PrefixKeepsComposedCharactersWhole)
{
    const QString family = u"👩‍👩‍👧"_qs; // 8 code units
    SheetDocument document;
    // sync sets the text and start time directly, with no edit and no store.
    document.sync(u"ab"_qs + family + u"e\u0301z"_qs, t0);
    struct Row {
        qsizetype count;
        QString expected;
    };
    const Row rows[] = {
        {0, u""_qs},
        {2, u"ab"_qs},
        {3, u"ab"_qs + family},
        {9, u"ab"_qs + family},
        {10, u"ab"_qs + family},
        {11, u"ab"_qs + family + u"e\u0301"_qs},
        {99, document.text()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(document.prefix(row.count), row.expected);
    }
}

// From TextBuffer::holdFrom up, syncWith keeps the editor's string itself, shown by equal
// constData pointers, so a long sheet is held once. Edits made through apply are taken as already
// in the editor's text and are not applied a second time. A short text is compared by value only.
TEST_F(SheetDocumentTest, SyncTakesALongTextInByItsBufferWithoutApplyingHeldEdits)
{
    // The editor's text and the document's are one buffer after a sync: a long sheet is held once.
    for (const qsizetype length : {TextBuffer::holdFrom, qsizetype(2'000'001)}) {
        SCOPED_TRACE(length);
        SheetDocument document;
        const QString long_(length, u'a');
        document.sync(long_, t0);
        QString middle = long_;
        // Changes a single code unit in the middle, so the texts differ while having the same
        // length.
        middle[length / 2] = u'b';
        document.syncWith(middle, t0);
        // The same pointer: the document now shares the editor's buffer instead of copying it.
        EXPECT_EQ(document.text().constData(), middle.constData());

        // The edits the document holds are the editor's, already in its text.
        document.apply({{length, length}, u"x"_qs}, EditOrigin::userInput, t0, store);
        const QString typed = middle + u'x';
        document.syncWith(typed, t0);
        EXPECT_EQ(document.text().constData(), typed.constData());
        // Value equality too. The held 'x' was not added a second time.
        EXPECT_EQ(document.text(), typed);
    }

    // A short text, below the length where sharing applies. Only its value is checked.
    SheetDocument small;
    small.sync(u"abc"_qs, t0);
    small.syncWith(u"abd"_qs, t0);
    EXPECT_EQ(small.text(), u"abd"_qs);
}

// The other program's write has not reached the document yet when the user clears the sheet. The
// old text goes to a new file, and the outside text stays where it is.
TEST_F(SheetDocumentTest, AClearAfterAnUnseenOutsideChangeKeepsBothTexts)
{
    // The other program's write has not reached the tab yet when the user clears the sheet.
    SheetDocument document = savedSheet(u"what the user saw"_qs);
    const QString url = document.file()->url;
    QThread::msleep(5);
    rewriteInPlace(url, "theirs");
    const EditEffect effect =
        document.apply(replaceAll(document, u"new"_qs), EditOrigin::userInput, t0, store);
    ASSERT_EQ(effect.kind, EditEffect::Kind::startedNewSheet);
    // A different url: writing the old text into its own file would have overwritten "theirs".
    EXPECT_NE(effect.old.url, url);
    EXPECT_EQ(contents(effect.old.url), "what the user saw");
    EXPECT_EQ(contents(url), "theirs");
}

namespace {

// Saves until nothing is left, as the tabs controller does after a finished clear.
QList<SaveEvent> saveAll(SheetDocument& document, SheetStore& store, const QDateTime& now)
{
    // Saves repeatedly while each event is finishedClear. It stops after the first other event, or
    // once a save returns nothing.
    QList<SaveEvent> events;
    for (auto event = document.saveIfNeeded(store, now); event;
         event = document.saveIfNeeded(store, now)) {
        events.append(*event);
        if (event->kind != SaveEvent::Kind::finishedClear)
            break;
    }
    return events;
}

} // namespace

// Two clears made while the disk is full both wait. Once it works, each is written in turn: the
// first into the sheet's own file, the second into a sheet dated when its typing began. Finally
// the current text gets a sheet of its own.
TEST_F(SheetDocumentTest, ClearsMadeWhileTheDiskFailsAreEachWrittenInTurn)
{
    SheetDocument document =
        withPendingClear(u"first"_qs, u" text"_qs, u"second text"_qs, t0.addSecs(1));
    const QString url = document.file()->url;
    document.apply(replaceAll(document, u"third"_qs), EditOrigin::userInput, t0.addSecs(2), store);
    EXPECT_EQ(document.text(), u"third"_qs);
    // One pending clear per clear, kept in order.
    EXPECT_EQ(document.pendingClears().size(), 2);

    store.setSystemCalls(SheetStore::realSystemCalls());
    // The three events come back from one saveAll, because the first two are finishedClear.
    const QList<SaveEvent> events = saveAll(document, store, t0.addSecs(3));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].kind, SaveEvent::Kind::finishedClear);
    EXPECT_EQ(events[0].file.url, url);
    EXPECT_EQ(events[0].text, u"first text"_qs);
    EXPECT_EQ(events[1].kind, SaveEvent::Kind::finishedClear);
    EXPECT_EQ(events[1].text, u"second text"_qs);
    EXPECT_EQ(events[1].file.date, t0.addSecs(1)) << "dated when its typing began";
    EXPECT_EQ(events[2].kind, SaveEvent::Kind::created);
    EXPECT_EQ(contents(url), "first text");
    EXPECT_EQ(contents(events[1].file.url), "second text");
    EXPECT_EQ(contents(events[2].file.url), "third");
    EXPECT_EQ(sheetNames().size(), 3);
}

// An undo that brings back the text of the second pending clear drops only that clear. The first
// still writes "first!" into the file, and "second" becomes a sheet of its own.
TEST_F(SheetDocumentTest, UndoingTheSecondOfTwoPendingClearsKeepsTheFirst)
{
    SheetDocument document = withPendingClear(u"first"_qs, u"!"_qs, u"second"_qs);
    const QString url = document.file()->url;
    document.apply(replaceAll(document, u"third"_qs), EditOrigin::userInput, t0, store);
    // undoRedo restoring "second", the text the later clear replaced.
    document.apply(replaceAll(document, u"second"_qs), EditOrigin::undoRedo, t0, store);
    ASSERT_EQ(document.pendingClears().size(), 1);
    EXPECT_EQ(document.pendingClear()->text, u"first!"_qs);

    store.setSystemCalls(SheetStore::realSystemCalls());
    const QList<SaveEvent> events = saveAll(document, store, t0);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(contents(url), "first!");
    EXPECT_EQ(contents(events[1].file.url), "second");
}

// Another program writes the sheet while a clear waits. The reload leaves the document unchanged
// and writes nothing. The later saves put the old text and the new text in two new sheets and
// leave "theirs" in place.
TEST_F(SheetDocumentTest, AnOutsideChangeDuringAPendingClearNeverGetsTheNewText)
{
    SheetDocument document = withPendingClear(u"old"_qs, u" text"_qs, u"new text"_qs);
    const QString url = document.file()->url;
    ASSERT_TRUE(document.pendingClear());
    QThread::msleep(5);
    rewriteInPlace(url, "theirs");
    // The disk works again, and the file event arrives before the next save.
    store.setSystemCalls(SheetStore::realSystemCalls());
    EXPECT_EQ(document.reload(u"theirs"_qs, store, t0), ReloadOutcome::unchanged());
    EXPECT_EQ(contents(url), "theirs");
    EXPECT_EQ(sheetNames().size(), 1) << "nothing written yet";

    // Two events: the finished clear into a new file, then the new text's own sheet.
    const QList<SaveEvent> events = saveAll(document, store, t0);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(contents(url), "theirs") << "the old text is never written back over theirs";
    EXPECT_EQ(contents(events[0].file.url), "old text");
    EXPECT_EQ(contents(events[1].file.url), "new text");
    EXPECT_EQ(sheetNames().size(), 3);
}

// When the file of a pending clear changed elsewhere, the old text goes to a new sheet dated by
// the caller's now. The new text also starts at that now.
TEST_F(SheetDocumentTest, APendingClearWhoseFileChangedElsewhereGetsASheetDatedByTheCaller)
{
    SheetDocument document = withPendingClear(u"old"_qs, u" text"_qs, u"new"_qs);
    const QString url = document.file()->url;
    QThread::msleep(5);
    renameOver(url, "theirs");
    store.setSystemCalls(SheetStore::realSystemCalls());

    // Three days after t0, so the date clearly comes from this call and not from the edits.
    const QDateTime later = t0.addDays(3);
    const auto finished = document.saveIfNeeded(store, later);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->kind, SaveEvent::Kind::finishedClear);
    EXPECT_NE(finished->file.url, url);
    EXPECT_EQ(finished->file.date, later);
    EXPECT_EQ(contents(finished->file.url), "old text");
    EXPECT_EQ(contents(url), "theirs");
    EXPECT_EQ(document.startTime(), later) << "the new sheet begins at the caller's now";
}

// A pending clear whose file was only touched, or renamed over with the text last saved, still
// writes the old text into that file. This leaves two sheets and no third one for the same old
// text.
TEST_F(SheetDocumentTest, APendingClearOfATouchedFileKeepsTheOldTextInIt)
{
    const struct {
        const char* name;
        std::function<void(const QString& url)> change;
    } rows[] = {
        {"touched",
         [](const QString& url) {
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(url).constData(), nullptr, 0), 0);
         }},
        {"renamed over with the text last saved",
         [this](const QString& url) { renameOver(url, "old"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SheetDocument document = withPendingClear(u"old"_qs, u" text"_qs, u"new"_qs);
        const QString url = document.file()->url;
        ASSERT_TRUE(document.pendingClear());
        // Sleeps longer here, so the touch is sure to produce a different mtime.
        QThread::msleep(20);
        row.change(url);
        store.setSystemCalls(SheetStore::realSystemCalls());

        const QList<SaveEvent> events = saveAll(document, store, t0);
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[0].file.url, url);
        EXPECT_EQ(contents(url), "old text");
        EXPECT_EQ(contents(events[1].file.url), "new");
        EXPECT_EQ(sheetNames().size(), 2) << "no third sheet for the same old text";
        for (const QString& name : sheetNames())
            QFile::remove(temp.filePath(name));
    }
}

// Edits and clears made while a write is under way wait for its outcome: the clear goes pending
// and its text follows the finished write. This holds for a sheet with a file and for the first
// save of a new sheet.
TEST_F(SheetDocumentTest, EditsAndClearsDuringAWriteWaitForItsOutcome)
{
    struct Row {
        const char* name;
        bool saved; // the sheet has a file before the write
    };
    const Row rows[] = {{"a write of a saved sheet", true},
                        {"the first save of a new sheet", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        SheetStore rowStore(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        SheetDocument document;
        if (row.saved) {
            const auto file = rowStore.create(u"a"_qs, t0);
            ASSERT_TRUE(file);
            document = SheetDocument(*file, u"a"_qs, rowStore.stamp(file->url));
        }
        document.apply({{document.length(), document.length()}, u"b"_qs}, EditOrigin::userInput, t0,
                       rowStore);
        std::optional<SaveEvent> event;
        // beginSave plans the write and hands back a job, with `event` as an out-parameter. The
        // test runs the job itself, so edits can come between the plan and the write.
        const std::optional<SaveJob> job = document.beginSave(rowStore, t0, event);
        ASSERT_TRUE(job);
        // isWriting holds from beginSave until finishSave.
        EXPECT_TRUE(document.isWriting());
        // Typing and a select-all-and-type go on while the job runs elsewhere.
        document.apply({{document.length(), document.length()}, u"c"_qs}, EditOrigin::userInput, t0,
                       rowStore);
        // A clear during the write returns normal and waits as a pending clear.
        EXPECT_EQ(
            document.apply(replaceAll(document, u"new"_qs), EditOrigin::userInput, t0, rowStore)
                .kind,
            EditEffect::Kind::normal)
            << "no second write of the sheet while one is under way";
        ASSERT_TRUE(document.pendingClear());

        // run performs the planned write through the store, and finishSave takes its result. The
        // write holds only the text as it was at beginSave.
        const auto landed = document.finishSave(*job, job->run(rowStore), t0);
        ASSERT_TRUE(landed);
        const QString url = landed->file.url;
        // "ab" or "b", the text at beginSave. The "c" typed later is not in it.
        EXPECT_EQ(QString::fromUtf8(contents(url)), row.saved ? u"ab"_qs : u"b"_qs);
        EXPECT_EQ(document.file()->url, url);
        EXPECT_TRUE(document.isOwnSave(rowStore.stamp(url)));

        const QList<SaveEvent> events = saveAll(document, rowStore, t0);
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[0].kind, SaveEvent::Kind::finishedClear);
        // The cleared text "abc" or "bc" goes into the sheet the write just made, not a third
        // file.
        EXPECT_EQ(events[0].file.url, url) << "the cleared text goes to the sheet just written";
        EXPECT_EQ(QString::fromUtf8(contents(url)), row.saved ? u"abc"_qs : u"bc"_qs);
        EXPECT_EQ(QString::fromUtf8(contents(events[1].file.url)), u"new"_qs);
        EXPECT_EQ(QDir(folder.path()).entryList({u"*.txt"_qs}, QDir::Files).size(), 2);
    }
}

// Another program's version that lands between the plan and the write wins. finishSave returns
// nothing, does not count as a failure and leaves the document dirty. The next save keeps both
// texts. This holds whether the plan saw the file or found it deleted.
TEST_F(SheetDocumentTest, AWriteGivesWayToAnotherProgramsVersionThatLandsBeforeIt)
{
    // The other program's version lands between the plan and the rename: over the file the plan
    // saw, or where the plan found none (a delete-and-write that the plan fell between).
    const struct {
        const char* name;
        bool deletedFirst;
    } rows[] = {{"renamed over", false}, {"deleted, then written anew", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SheetDocument document = savedSheet(u"a"_qs);
        const QString url = document.file()->url;
        document.apply({{1, 1}, u"b"_qs}, EditOrigin::userInput, t0, store);
        if (row.deletedFirst) {
            // The file is gone before the plan, so the plan finds no file at this url.
            ASSERT_TRUE(QFile::remove(url));
        }
        std::optional<SaveEvent> event;
        const std::optional<SaveJob> job = document.beginSave(store, t0, event);
        ASSERT_TRUE(job);
        QThread::msleep(5);
        renameOver(url, "theirs");

        // No event and no failure. The document stays dirty so the next save handles "theirs".
        EXPECT_FALSE(document.finishSave(*job, job->run(store), t0));
        EXPECT_EQ(contents(url), "theirs");
        EXPECT_FALSE(document.lastSaveFailed()) << "not a failure: the next save takes theirs in";
        EXPECT_TRUE(document.isDirty());

        // This save finds the outside version and keeps both, leaving "ab" in the url and "theirs"
        // in a copy.
        const auto next = document.saveIfNeeded(store, t0);
        ASSERT_TRUE(next);
        EXPECT_EQ(contents(url), "ab");
        QStringList texts;
        for (const QString& name : sheetNames())
            texts.append(QString::fromUtf8(contents(temp.filePath(name))));
        texts.sort();
        EXPECT_EQ(texts, (QStringList{u"ab"_qs, u"theirs"_qs}));
        for (const QString& name : sheetNames())
            QFile::remove(temp.filePath(name));
    }
}

// A pending clear planned while its file was missing gives way when a file appears there before
// the write. The old and new texts then each get a new sheet, and "theirs" stays in place.
TEST_F(SheetDocumentTest, APendingClearGivesWayToAFileThatAppearsWhereItFoundNone)
{
    SheetDocument document = withPendingClear(u"old"_qs, u" text"_qs, u"new"_qs);
    const QString url = document.file()->url;
    ASSERT_TRUE(QFile::remove(url));
    store.setSystemCalls(SheetStore::realSystemCalls());
    std::optional<SaveEvent> event;
    const std::optional<SaveJob> job = document.beginSave(store, t0, event);
    ASSERT_TRUE(job);
    // job->clear is set, so this job writes the pending clear's old text and not the current text.
    ASSERT_TRUE(job->clear);
    QThread::msleep(5);
    renameOver(url, "theirs");

    // No event: the clear did not write over the file that appeared.
    EXPECT_FALSE(document.finishSave(*job, job->run(store), t0));
    EXPECT_EQ(contents(url), "theirs");
    const QList<SaveEvent> events = saveAll(document, store, t0);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(contents(url), "theirs") << "the old text is never written over theirs";
    EXPECT_EQ(contents(events[0].file.url), "old text");
    EXPECT_EQ(contents(events[1].file.url), "new");
}

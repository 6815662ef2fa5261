/*
 * Tests FileKeyStore, which keeps a key as text in a file. Loading a missing file succeeds with no
 * key. Saving creates folders and writes an owner-only file, which is flushed, renamed into place,
 * and then has its folder flushed. Failures come back as a kind plus errno. The save order is
 * observed through SystemCalls whose fsync and renameat record each step in a global list.
 */
#include "QuendrilCore/encryption/FileKeyStore.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {
// The key text each test saves and expects back.
const QString key = QStringLiteral("q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=");

mode_t modeOf(const QString& path)
{
    struct stat info;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Masks off the file type and keeps the permission bits, so 0600 compares directly.
    return info.st_mode & 07777;
}
// The flushes and renames of a save in order, a folder's flush told apart from a file's; a
// folder's flush fails with EIO while `folderFlushFails` is set.
QStringList steps;
bool folderFlushFails = false;

bool isFolder(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

SystemCalls recordingCalls()
{
    SystemCalls calls = SystemCalls::kernel();
    // These lambdas capture nothing and work through the globals above.
    calls.fsync = [](int fd) {
        const bool folder = isFolder(fd);
        steps << (folder ? u"flush folder"_qs : u"flush file"_qs);
        // Only a folder's flush fails, so the file's own flush and the rename still go through.
        if (folder && folderFlushFails) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    calls.renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
        steps << u"rename"_qs;
        return ::renameat(fromFolder, from, toFolder, to);
    };
    return calls;
}
} // namespace

TEST_F(TempDirTest, FileKeyStoreHasNoKeyUntilOneIsSaved)
{
    FileKeyStore store(temp.filePath(QStringLiteral("support/dev-sheet-key.txt")));
    const auto nothing = store.loadKey();
    ASSERT_TRUE(nothing);
    // loadKey succeeds with an empty optional, which tells "no key" apart from a read error.
    EXPECT_FALSE(nothing->has_value());
    EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("support"))).exists())
        << "loading writes nothing";
}

TEST_F(TempDirTest, FileKeyStoreSavesOwnerOnlyFilesInNewFolders)
{
    const QString url = temp.filePath(QStringLiteral("a/b/dev-sheet-key.txt"));
    FileKeyStore store(url);
    ASSERT_TRUE(store.saveKey(key));
    EXPECT_EQ(temp.read(QStringLiteral("a/b/dev-sheet-key.txt")), key.toUtf8());
    EXPECT_EQ(modeOf(url), 0600u);
    EXPECT_EQ(store.loadKey().value(), key);
    // Hidden files are listed too, so a temporary file left in the folder would show here.
    EXPECT_EQ(QDir(temp.filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("dev-sheet-key.txt")});
}

TEST_F(TempDirTest, FileKeyStoreNarrowsTheModeOfAFileItReplaces)
{
    // The old text is longer than the key, so any leftover tail would show in the read below.
    const QString url =
        temp.write(QStringLiteral("dev-sheet-key.txt"), "old text that is longer than the key");
    ASSERT_EQ(::chmod(QFile::encodeName(url).constData(), 0666), 0);
    FileKeyStore store(url);
    ASSERT_TRUE(store.saveKey(key));
    EXPECT_EQ(modeOf(url), 0600u);
    EXPECT_EQ(temp.read(QStringLiteral("dev-sheet-key.txt")), key.toUtf8());
}

TEST_F(TempDirTest, FileKeyStoreTrimsTheKeyItLoads)
{
    temp.write(QStringLiteral("key.txt"), QByteArray(" \t" + key.toUtf8() + "\r\n\n"));
    FileKeyStore store(temp.filePath(QStringLiteral("key.txt")));
    EXPECT_EQ(store.loadKey().value(), key);

    temp.write(QStringLiteral("blank.txt"), "\n");
    // A file of only whitespace loads as an empty string, not as no key.
    EXPECT_EQ(FileKeyStore(temp.filePath(QStringLiteral("blank.txt"))).loadKey().value(),
              QString());
}

TEST_F(TempDirTest, FileKeyStoreReportsEachFailureWithItsErrno)
{
    temp.mkdir(QStringLiteral("folder-at-the-key"));
    temp.write(QStringLiteral("plain-file"), "x");
    using Kind = SheetKeyStoreError::Kind;

    FileKeyStore folderAtKey(temp.filePath(QStringLiteral("folder-at-the-key")));
    const auto read = folderAtKey.loadKey();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (SheetKeyStoreError{Kind::fileRead, EISDIR}));

    // Saving to a path that is a folder fails as a file write.
    const auto write = folderAtKey.saveKey(key);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().kind, Kind::fileWrite);
    // Only the folder and file made above may remain.
    EXPECT_EQ(
        QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        2)
        << "no temporary file is left behind";

    // "plain-file" is a file, so creating "sub" under it fails with ENOTDIR and leaves the file as
    // it was.
    const auto folder =
        FileKeyStore(temp.filePath(QStringLiteral("plain-file/sub/key.txt"))).saveKey(key);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), (SheetKeyStoreError{Kind::folderCreate, ENOTDIR}));
    EXPECT_EQ(temp.read(QStringLiteral("plain-file")), "x");
}

// Sheets sealed with a new key may reach the disk while the key file's new name has not: the
// folder is flushed once the file is renamed into place, and a failed flush fails the save.
TEST_F(TempDirTest, FileKeyStoreFlushesTheFolderAfterTheRename)
{
    FileKeyStore store(temp.filePath(QStringLiteral("support/dev-sheet-key.txt")));
    store.setSystemCalls(recordingCalls());
    // steps is global, so it is cleared before the save it checks.
    steps.clear();
    ASSERT_TRUE(store.saveKey(key));
    EXPECT_EQ(steps, (QStringList{u"flush file"_qs, u"rename"_qs, u"flush folder"_qs}));

    folderFlushFails = true;
    const auto failed = store.saveKey(key);
    // Reset at once so that later saves are not made to fail.
    folderFlushFails = false;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (SheetKeyStoreError{SheetKeyStoreError::Kind::fileWrite, EIO}));
}

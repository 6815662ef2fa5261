/*
 * Tests AtomicFile, which writes data into a temporary file in a folder and then renames it over a
 * target name or, with commitNew, beside it. Every system call goes through the `faulty` table,
 * and its globals pick one step to fail with a chosen errno. That lets each test check that a
 * failure keeps the old file and leaves no temporary behind. SetUp resets those globals and opens
 * the temp folder as the descriptor that names are resolved against. Other tests cover the lock
 * and stillWanted hooks around the rename, commitNew's refusal to replace, a prefix that holds a
 * folder path, and a file left with neither commit nor rollback.
 */
#include "QuendrilCore/base/AtomicFile.h"

#include "QuendrilCore/base/FileDescriptor.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace {

// Lists every name in the folder, hidden and system ones included but not . and .., sorted by
// name, so a leftover temporary file shows up in any comparison.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One call of the table fails with `error`; the rest go to the kernel. Plain functions cannot
// capture, so the choice lives here.
enum class Step { none, openat, write, fdatasync, fsync, close, renameat };
// The step that `fails` reports as failed; Step::none lets every call through to the kernel.
Step failing = Step::none;
// The errno the failing step leaves behind, which save must hand back unchanged.
int failure = 0;
// When set, the renameat wrapper checks whether this mutex is held at the moment of the rename.
std::mutex* heldLock = nullptr;
// Set by the renameat wrapper: try_lock fails only while someone else holds the mutex, which here
// is the commit itself.
bool renamedUnderLock = false;

// Returns true and sets errno only for the chosen step, so each wrapper can return -1 just as a
// failed system call does.
bool fails(Step step)
{
    if (step != failing)
        return false;
    errno = failure;
    return true;
}

// Aggregate initialisation fills SystemCalls in member order: the wrapped openat, write,
// fdatasync, fsync, close and renameat, then renameat2, linkat and unlinkat passed straight
// through.
const SystemCalls faulty{
    [](int folder, const char* path, int flags, mode_t mode) {
        return fails(Step::openat) ? -1 : ::openat(folder, path, flags, mode);
    },
    [](int file, const void* data, size_t size) -> ssize_t {
        return fails(Step::write) ? -1 : ::write(file, data, size);
    },
    [](int file) { return fails(Step::fdatasync) ? -1 : ::fdatasync(file); },
    [](int file) { return fails(Step::fsync) ? -1 : ::fsync(file); },
    [](int file) {
        const int closed = ::close(file); // gone whatever close reports
        return fails(Step::close) ? -1 : closed;
    },
    [](int a, const char* from, int b, const char* to) {
        // A held lock is noted; if try_lock succeeds the mutex is released at once, so the wrapper
        // never blocks the commit.
        if (heldLock) {
            renamedUnderLock = !heldLock->try_lock();
            if (!renamedUnderLock)
                heldLock->unlock();
        }
        return fails(Step::renameat) ? -1 : ::renameat(a, from, b, to);
    },
    SystemCalls::kernel().renameat2,
    ::linkat,
    ::unlinkat,
};

class AtomicFileTest : public TempDirTest {
protected:
    // The globals outlive each test, so a failure chosen by one test would leak into the next
    // without this reset.
    void SetUp() override
    {
        failing = Step::none;
        heldLock = nullptr;
        renamedUnderLock = false;
        folder = FileDescriptor(
            ::open(QFile::encodeName(temp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.isValid());
    }

    // Writes `pieces`, finishes and commits over "sheet.txt"; the first error on the way.
    Result<void, int> save(const QList<QByteArray>& pieces, std::mutex* lock = nullptr,
                           const std::function<bool()>& stillWanted = {})
    {
        // Mode 0644 is what the committed file should carry; each step's errno is returned as it
        // is, so tests can compare it with the injected one.
        Result<AtomicFile, int> file = AtomicFile::create(folder.get(), ".quendril-", 0644, faulty);
        if (!file)
            return unexpected(file.error());
        for (const QByteArray& piece : pieces) {
            if (Result<void, int> written = file->write(piece); !written)
                return written;
        }
        if (Result<void, int> finished = file->finish(); !finished)
            return finished;
        return file->commit("sheet.txt", lock, stillWanted);
    }

    FileDescriptor folder;
};

} // namespace

TEST_F(AtomicFileTest, CommitPutsTheWholeFileInPlaceAndNothingElse)
{
    temp.write(u"sheet.txt"_qs, "the old version, longer than the new one");
    // A fixed umask of 022 keeps the result independent of the runner's mask: 0644 with 022
    // cleared is still 0644. The old mask is restored right after the save.
    const mode_t mask = ::umask(022);
    const Result<void, int> saved = save({"the new ", "version"});
    ::umask(mask);
    ASSERT_TRUE(saved) << strerror(saved.error());
    EXPECT_EQ(temp.read(u"sheet.txt"_qs), "the new version");
    // Only sheet.txt remains, so the temporary was renamed into place and not left beside it.
    EXPECT_EQ(entries(temp.path()), QStringList{u"sheet.txt"_qs});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(temp.filePath(u"sheet.txt"_qs)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "the new file's own mode, not the old file's";
}

TEST_F(AtomicFileTest, EveryFailureKeepsTheOldFileAndRemovesTheTemporaryOne)
{
    // Each row fails one step with a typical errno. save must return that errno, keep "old" and
    // leave no temporary, including failures after the data is written and at the rename itself.
    const struct {
        const char* name;
        Step step;
        int error;
    } rows[] = {
        {"open", Step::openat, EACCES},      {"write", Step::write, ENOSPC},
        {"fdatasync", Step::fdatasync, EIO}, {"fsync", Step::fsync, EIO},
        {"close", Step::close, EIO},         {"rename", Step::renameat, EXDEV},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        temp.write(u"sheet.txt"_qs, "old");
        failing = row.step;
        failure = row.error;
        const Result<void, int> saved = save({"new"});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), row.error);
        EXPECT_EQ(temp.read(u"sheet.txt"_qs), "old");
        EXPECT_EQ(entries(temp.path()), QStringList{u"sheet.txt"_qs});
    }
}

TEST_F(AtomicFileTest, AFileSystemWithoutFdatasyncFlushesWithFsyncAlone)
{
    // fdatasync failing with EINVAL or ENOTSUP must not fail the save; the data still lands
    // through fsync.
    for (const int error : {EINVAL, ENOTSUP}) {
        SCOPED_TRACE(strerror(error));
        failing = Step::fdatasync;
        failure = error;
        ASSERT_TRUE(save({"flushed"}));
        EXPECT_EQ(temp.read(u"sheet.txt"_qs), "flushed");
    }
}

TEST_F(AtomicFileTest, TheRenameRunsUnderTheLockAndOnlyIfStillWanted)
{
    std::mutex lock;
    heldLock = &lock;
    bool askedUnderLock = false;
    // wanted(answer) builds a stillWanted callback that records whether the lock is held while it
    // is asked and then returns answer.
    const auto wanted = [&](bool answer) {
        return [&lock, &askedUnderLock, answer] {
            askedUnderLock = !lock.try_lock();
            if (!askedUnderLock)
                lock.unlock();
            return answer;
        };
    };
    temp.write(u"sheet.txt"_qs, "old");
    // A false answer cancels the commit with ECANCELED, and only the old file remains.
    const Result<void, int> refused = save({"new"}, &lock, wanted(false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ECANCELED);
    EXPECT_TRUE(askedUnderLock);
    EXPECT_EQ(entries(temp.path()), QStringList{u"sheet.txt"_qs});
    EXPECT_EQ(temp.read(u"sheet.txt"_qs), "old");

    // A true answer lets the rename go ahead, and renamedUnderLock shows it ran while the lock was
    // held.
    ASSERT_TRUE(save({"new"}, &lock, wanted(true)));
    EXPECT_TRUE(renamedUnderLock);
    EXPECT_EQ(temp.read(u"sheet.txt"_qs), "new");
    EXPECT_TRUE(lock.try_lock()) << "released afterwards";
    lock.unlock();
}

TEST_F(AtomicFileTest, CommitNewNeverReplacesAndKeepsTheFileForAnotherName)
{
    // Runs once with the kernel's renameat2 and once with a renameat2 refusing with EINVAL; both
    // paths must report EEXIST and leave the other program's file untouched.
    for (const bool noReplaceRefused : {false, true}) {
        SCOPED_TRACE(noReplaceRefused ? "file system without RENAME_NOREPLACE" : "ext4 or tmpfs");
        TempDir local;
        local.write(u"taken.txt"_qs, "another program's file");
        const FileDescriptor dir(::open(QFile::encodeName(local.path()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        SystemCalls calls = SystemCalls::kernel();
        if (noReplaceRefused)
            calls.renameat2 = [](int, const char*, int, const char*, unsigned) {
                errno = EINVAL;
                return -1;
            };
        Result<AtomicFile, int> file = AtomicFile::create(dir.get(), ".quendril-", 0644, calls);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("mine"));
        ASSERT_TRUE(file->finish());
        const Result<void, int> taken = file->commitNew("taken.txt");
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error(), EEXIST);
        EXPECT_EQ(local.read(u"taken.txt"_qs), "another program's file");
        // After the refusal the temporary still holds the data, so commitNew can try another name,
        // and the final listing shows nothing left over.
        EXPECT_EQ(local.read(QString::fromLatin1(file->temporaryName())), "mine")
            << "kept for another name";
        ASSERT_TRUE(file->commitNew("free.txt"));
        EXPECT_EQ(local.read(u"free.txt"_qs), "mine");
        EXPECT_EQ(entries(local.path()), (QStringList{u"free.txt"_qs, u"taken.txt"_qs}));
    }
}

TEST_F(AtomicFileTest, APathInThePrefixPutsTheFileInThatFolder)
{
    const QString sub = temp.mkdir(u"sub"_qs);
    // With AT_FDCWD and a folder path inside the prefix, the temporary is created in sub, and
    // commit likewise takes a path.
    Result<AtomicFile, int> file =
        AtomicFile::create(AT_FDCWD, QFile::encodeName(sub + u"/.key-"), 0600);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->temporaryName().startsWith(QFile::encodeName(sub + u"/.key-")));
    // The temporary exists as soon as create returns.
    EXPECT_EQ(entries(sub).size(), 1);
    ASSERT_TRUE(file->finish());
    ASSERT_TRUE(file->commit(QFile::encodeName(sub + u"/key.txt").constData()));
    EXPECT_EQ(entries(sub), QStringList{u"key.txt"_qs});
}

TEST_F(AtomicFileTest, AFileLeftWithoutCommitOrRollbackIsCaught)
{
    // Writes but never commits or rolls back, so the AtomicFile is destroyed unfinished.
    const auto abandon = [this] {
        Result<AtomicFile, int> file = AtomicFile::create(folder.get(), ".quendril-", 0644);
        (void)file->write("half a sheet");
    };
#ifdef QT_NO_DEBUG
    // Release builds roll back in the destructor and remove the temporary; debug builds abort with
    // the message that EXPECT_DEATH checks in a child process.
    abandon();
    EXPECT_EQ(entries(temp.path()), QStringList()) << "rolled back by the destructor";
#else
    EXPECT_DEATH(abandon(), "neither committed nor rolled back");
#endif
}

/*
 * Tests FileSystem's renameNoReplace and its file readers. renameNoReplace runs against the real
 * kernel and against SystemCalls tables that refuse RENAME_NOREPLACE, or that flag and hard links
 * both. In every case it must not replace a target, must report EEXIST and must leave both names
 * as they were. The read tests run in a child process with an alarm, so a read that blocks on a
 * pipe ends the child instead of hanging the suite. readFile, readPrefix and readAtMost must
 * accept regular files and links to them, and refuse pipes, devices and folders with the errno
 * each row gives.
 */
#include "QuendrilCore/base/FileSystem.h"

#include "InChild.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Converts a QString path to the local 8-bit bytes that the system calls take.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Like FUSE without the flag or older NFS: RENAME_NOREPLACE is refused.
SystemCalls withoutNoReplace()
{
    // Starts from the real calls, so only renameat2 differs.
    SystemCalls calls = SystemCalls::kernel();
    calls.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
    return calls;
}

// Like vboxsf or a FUSE mount without hard links: neither the flag nor a link.
SystemCalls withoutNoReplaceOrLinks()
{
    // Builds on withoutNoReplace, so renameat2 and linkat both fail.
    SystemCalls calls = withoutNoReplace();
    calls.linkat = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    return calls;
}

} // namespace

TEST(FileSystem, RenameNoReplaceNeverReplacesWithOrWithoutTheFlag)
{
    enum class Source { file, folder };
    enum class Target { free, file, emptyFolder };
    // Each row gives the expected errno for each of the three call tables, where 0 means the move
    // must succeed. The columns agree, so the outcome must not depend on which fallback runs.
    const struct {
        const char* name;
        Source source;
        Target target;
        int error; // 0: moved
        int errorWithoutFlag;
        int errorWithoutLinks;
    } rows[] = {
        {"file to a free name", Source::file, Target::free, 0, 0, 0},
        {"file onto a file", Source::file, Target::file, EEXIST, EEXIST, EEXIST},
        {"folder to a free name", Source::folder, Target::free, 0, 0, 0},
        {"folder onto an empty folder", Source::folder, Target::emptyFolder, EEXIST, EEXIST,
         EEXIST},
        {"file onto an empty folder", Source::file, Target::emptyFolder, EEXIST, EEXIST, EEXIST},
    };
    enum class Kind { kernel, flagRefused, linksRefused };
    // Every row gets a fresh TempDir, so no row sees another row's files.
    for (const Kind kind : {Kind::kernel, Kind::flagRefused, Kind::linksRefused}) {
        const SystemCalls calls = kind == Kind::kernel        ? SystemCalls::kernel()
                                  : kind == Kind::flagRefused ? withoutNoReplace()
                                                              : withoutNoReplaceOrLinks();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (kind == Kind::flagRefused   ? ", flag refused"
                                                  : kind == Kind::linksRefused ? ", links refused"
                                                                               : ""));
            TempDir temp;
            const QString from = temp.filePath(u"from"_qs);
            const QString to = temp.filePath(u"to"_qs);
            // A folder source holds the file "inside", so its content can be checked under the new
            // name.
            if (row.source == Source::file)
                temp.write(u"from"_qs, "moved");
            else
                temp.write(u"from/inside"_qs, "moved");
            if (row.target == Target::file)
                temp.write(u"to"_qs, "kept");
            else if (row.target == Target::emptyFolder)
                temp.mkdir(u"to"_qs);

            const Result<void, int> renamed = FileSystem::renameNoReplace(
                AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), calls);
            const int expected = kind == Kind::kernel        ? row.error
                                 : kind == Kind::flagRefused ? row.errorWithoutFlag
                                                             : row.errorWithoutLinks;
            if (expected == 0) {
                ASSERT_TRUE(renamed) << strerror(renamed.error());
                EXPECT_FALSE(QFileInfo::exists(from)) << "the old name is gone";
                EXPECT_EQ(temp.read(row.source == Source::file ? u"to"_qs : u"to/inside"_qs),
                          "moved");
            } else {
                ASSERT_FALSE(renamed);
                EXPECT_EQ(renamed.error(), expected) << strerror(renamed.error());
                EXPECT_TRUE(QFileInfo::exists(from)) << "nothing moved";
                if (row.target == Target::file) {
                    EXPECT_EQ(temp.read(u"to"_qs), "kept");
                } else if (row.target == Target::emptyFolder) {
                    // An empty folder target must stay empty, which shows the source was not moved
                    // into it.
                    EXPECT_TRUE(QDir(to).isEmpty());
                } else {
                    EXPECT_FALSE(QFileInfo::exists(to)) << "no placeholder is left";
                }
            }
        }
    }
}

// A sync tool or a mistake can leave a pipe or a link to a device where a sheet was; reading it
// must fail at once, not wait for a writer that never comes nor read without end.
TEST(FileSystem, ReadingRefusesAnythingButARegularFileWithoutWaiting)
{
    TempDir temp;
    temp.write(u"sheet.txt"_qs, "text");
    ASSERT_EQ(::mkfifo(native(temp.filePath(u"pipe.txt"_qs)).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", native(temp.filePath(u"device.txt"_qs)).constData()), 0);
    ASSERT_EQ(::symlink("sheet.txt", native(temp.filePath(u"link.txt"_qs)).constData()), 0);
    temp.mkdir(u"folder.txt"_qs);
    // inChild runs the lambda in another process and returns its report; an empty string means
    // every read gave the expected result.
    const QString report = inChild([&]() -> QString {
        ::alarm(10); // a read that waits ends the child, which fails the test
        const struct {
            const char* name;
            int error; // 0: read
        } rows[] = {
            {"sheet.txt", 0}, {"link.txt", 0}, {"pipe.txt", EINVAL},
            {"device.txt", EINVAL}, {"folder.txt", EISDIR},
        };
        QString problems;
        for (const auto& row : rows) {
            const QByteArray path = native(temp.filePath(QString::fromUtf8(row.name)));
            // All three readers must agree on every path; each mismatch is added with the name and
            // its errno text.
            for (const auto& bytes : {FileSystem::readFile(path), FileSystem::readPrefix(path, 2),
                                      FileSystem::readAtMost(path, 4)}) {
                const int error = bytes ? 0 : bytes.error();
                if (error != row.error)
                    problems += QString::fromUtf8(row.name) + u": " +
                                QString::fromUtf8(strerror(error)) + u"; ";
            }
        }
        return problems;
    });
    EXPECT_EQ(report, QString());
}

TEST(FileSystem, ReadingAtMostAFewBytesRefusesALargerFile)
{
    TempDir temp;
    temp.write(u"four.txt"_qs, "four");
    const QByteArray path = native(temp.filePath(u"four.txt"_qs));
    // readAtMost accepts a file of exactly the limit, 4 bytes for "four", gives EFBIG with a limit
    // of 3, and gives ENOENT for a missing file.
    EXPECT_EQ(FileSystem::readAtMost(path, 4), (Result<QByteArray, int>(QByteArray("four"))));
    EXPECT_EQ(FileSystem::readAtMost(path, 3), (Result<QByteArray, int>(unexpected(EFBIG))));
    EXPECT_EQ(FileSystem::readAtMost(path + ".missing", 4),
              (Result<QByteArray, int>(unexpected(ENOENT))));
}

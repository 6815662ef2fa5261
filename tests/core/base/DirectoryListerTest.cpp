/*
 * Tests DirectoryLister, which reads a folder's entries one at a time, each with its d_type, or
 * collects all the names at once. The tests check that . and .. are left out and that hidden
 * files, folders and symlinks come with their types. They also check that names end in NUL and
 * work with the lister's descriptor, that a folder larger than one read buffer is listed whole,
 * and which errno a failed open reports.
 */
#include "QuendrilCore/base/DirectoryLister.h"

#include "TempDir.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Converts a QString path to the local 8-bit bytes that the system calls take.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

TEST_F(TempDirTest, DirectoryListerGivesEveryEntryButDotAndDotDotWithItsType)
{
    temp.write(u"a.txt"_qs, "a");
    temp.write(u".hidden"_qs, "h");
    temp.mkdir(u"folder"_qs);
    ASSERT_EQ(::symlink("a.txt", native(temp.filePath(u"link"_qs)).constData()), 0);

    Result<DirectoryLister, int> lister = DirectoryLister::open(native(temp.path()));
    ASSERT_TRUE(lister);
    std::map<QByteArray, unsigned char> seen;
    while (const std::optional<DirectoryLister::Entry> entry = lister->next()) {
        // The byte just past the name must be NUL, so name.data() can go straight to C calls such
        // as fstatat.
        EXPECT_EQ(entry->name.data()[entry->name.size()], '\0');
        // The descriptor serves the *at calls on the names as they come.
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW stats "link" itself rather than a.txt, and a result of 0 shows the
        // name resolves against lister->fd().
        EXPECT_EQ(::fstatat(lister->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW), 0)
            << entry->name.data();
        seen[entry->name.toByteArray()] = entry->type;
    }
    EXPECT_EQ(lister->error(), 0);
    // tmpfs and ext4 both say what each entry is.
    const std::map<QByteArray, unsigned char> expected{
        {"a.txt", DT_REG}, {".hidden", DT_REG}, {"folder", DT_DIR}, {"link", DT_LNK}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(lister->next()) << "stays at the end";
}

TEST_F(TempDirTest, DirectoryListerListsALargeFolderWhole)
{
    // Far more than one getdents buffer holds.
    const int count = 5000;
    // Names run from 0.txt to 4999.txt, so chopping the four characters of ".txt" leaves the
    // number.
    for (int i = 0; i < count; ++i) {
        const int file = ::open(native(temp.filePath(QString::number(i) + u".txt")).constData(),
                                O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    const Result<std::vector<QByteArray>, int> names = DirectoryLister::names(native(temp.path()));
    ASSERT_TRUE(names);
    std::vector<int> numbers;
    for (const QByteArray& name : *names)
        numbers.push_back(name.chopped(4).toInt());
    // The file system may list entries in any order, so the numbers are sorted and then each of 0
    // to 4999 must appear exactly once.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(numbers[size_t(i)], i);
}

TEST_F(TempDirTest, DirectoryListerOpensByPathOrByDescriptorAndSaysWhyNot)
{
    temp.write(u"folder/inside"_qs, "x");
    const QString file = temp.write(u"file"_qs, "x");

    FileDescriptor folder(
        ::open(native(temp.filePath(u"folder"_qs)).constData(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder.isValid());
    // names takes the descriptor by move and lists the folder it refers to.
    const Result<std::vector<QByteArray>, int> byDescriptor =
        DirectoryLister::names(std::move(folder));
    ASSERT_TRUE(byDescriptor);
    EXPECT_EQ(*byDescriptor, std::vector<QByteArray>{"inside"});

    const struct {
        const char* name;
        QByteArray path;
        int error;
    } rows[] = {
        {"missing", native(temp.filePath(u"missing"_qs)), ENOENT},
        {"a file", native(file), ENOTDIR},
    };
    // A missing path gives ENOENT and a regular file gives ENOTDIR.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Result<DirectoryLister, int> lister = DirectoryLister::open(row.path);
        ASSERT_FALSE(lister);
        EXPECT_EQ(lister.error(), row.error) << strerror(lister.error());
    }
    // A default FileDescriptor is invalid and is refused with EBADF.
    const Result<DirectoryLister, int> none = DirectoryLister::open(FileDescriptor());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), EBADF);
}

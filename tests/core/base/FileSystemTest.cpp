#include "QuendrilCore/base/FileSystem.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Like FUSE without the flag or older NFS: RENAME_NOREPLACE is refused.
SystemCalls withoutNoReplace()
{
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
        {"folder to a free name", Source::folder, Target::free, 0, EPERM, EPERM},
        {"folder onto an empty folder", Source::folder, Target::emptyFolder, EEXIST, EEXIST,
         EPERM},
        {"file onto an empty folder", Source::file, Target::emptyFolder, EEXIST, EEXIST, EEXIST},
    };
    enum class Kind { kernel, flagRefused, linksRefused };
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
                    EXPECT_TRUE(QDir(to).isEmpty());
                } else {
                    EXPECT_FALSE(QFileInfo::exists(to)) << "no placeholder is left";
                }
            }
        }
    }
}

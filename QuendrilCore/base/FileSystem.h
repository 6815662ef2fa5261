#pragma once

#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/base/SystemCalls.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <optional>
#include <sys/stat.h>

#include <unistd.h>

// Small POSIX helpers shared by the sheet store, the Trash, the key file and the app swap; errors
// are errno values.
namespace FileSystem {

// The extended attribute that keeps a file's first creation time across rewrites, as text
// "<seconds>.<nanoseconds>", because Linux cannot set a birth time.
inline constexpr const char* createdAttribute = "user.quendrilpad.created";

// The creation time of a file: our attribute when present and well formed, else the birth time
// from statx, else none. `name` is relative to `folder` (a descriptor or AT_FDCWD).
[[nodiscard]] std::optional<timespec> creationTime(int folder, const char* name);
// Records `time` in our attribute on an open file; false if the file system refused it.
bool setCreationTime(int file, const timespec& time);

// The whole file at `path`, read until its end. Anything but a regular file (after links) is
// refused without waiting: EISDIR for a folder, EINVAL for a pipe, socket or device.
// `opened`, when given, gets the status of the file as opened, taken before its bytes were read:
// that of the version read, where a `stat` of the path before or after could be another's.
[[nodiscard]] Result<QByteArray, int> readFile(const QByteArray& path,
                                               struct stat* opened = nullptr);
// Writes all of `bytes` through `write`, going on after short writes and signals; 0, or the
// errno of the failure (EIO when nothing could be written), which is also left in errno.
[[nodiscard]] int writeAll(int fd, QByteArrayView bytes,
                           ssize_t (*write)(int fd, const void* data, size_t size) = ::write);

// At most `count` bytes from the start of the file; refused as `readFile` refuses.
[[nodiscard]] Result<QByteArray, int> readPrefix(const QByteArray& path, qsizetype count);
// The whole file at `path` when it holds at most `limit` bytes, else EFBIG; refused as `readFile`
// refuses. For our own small files (settings, state), where anything larger is not one of them.
[[nodiscard]] Result<QByteArray, int> readAtMost(const QByteArray& path, qsizetype limit);

// Creates a folder and its missing parents with `mode` (less the umask); an existing folder is
// fine and keeps its mode, an existing file of that name is ENOTDIR.
[[nodiscard]] Result<void, int> makePath(const QByteArray& path, mode_t mode = 0777);

// Renames `from` to `to` (each relative to its folder: a descriptor or AT_FDCWD) unless `to`
// exists, which is EEXIST; it never replaces anything. Where the file system refuses
// RENAME_NOREPLACE (EINVAL or ENOSYS: FUSE, older NFS), a hard link takes the new name, failing
// with EEXIST just the same, and the old name is removed. Where that fails too (a folder is
// never linked; vboxsf and some FUSE mounts refuse links), the name is claimed by an empty
// placeholder made exclusively (a file, or for a folder an empty folder), which a plain rename
// then replaces.
[[nodiscard]] Result<void, int> renameNoReplace(int fromFolder, const char* from, int toFolder,
                                                const char* to,
                                                const SystemCalls& calls = SystemCalls::kernel());

// The parent folder and the last component of an absolute path ("/a/b" gives "/a" and "b").
struct SplitPath {
    QByteArray folder;
    QByteArray name;
};
[[nodiscard]] SplitPath split(const QByteArray& path);

} // namespace FileSystem

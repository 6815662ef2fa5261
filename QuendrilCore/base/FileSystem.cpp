/*
 * Implements the helpers as thin layers over POSIX calls. Creation times are stored in an extended
 * attribute as text written by `formatTime` and read by `parseTime`, with statx's birth time as
 * the fallback. The three read functions share `readPath`, which refuses non-regular files, and
 * `readFrom`, which grows its buffer up to a limit. `renameNoReplace` tries renameat2, then a hard
 * link, then an exclusive placeholder, moving on only when the step before is refused as
 * unsupported.
 */
#include "QuendrilCore/base/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace FileSystem {

namespace {

// The attribute text for a time, and back; parsing is strict.
QByteArray formatTime(const timespec& time)
{
    // Nanoseconds are padded to nine digits so the text reads as a decimal fraction: 5 s and 7 ns
    // give "5.000000007".
    return QByteArray::number(qint64(time.tv_sec)) + '.' +
           QByteArray::number(qint64(time.tv_nsec)).rightJustified(9, '0');
}

std::optional<timespec> parseTime(QByteArrayView text)
{
    const qsizetype dot = text.indexOf('.');
    const QByteArrayView seconds = dot < 0 ? text : text.first(dot);
    const QByteArrayView fraction = dot < 0 ? QByteArrayView() : text.sliced(dot + 1);
    auto allDigits = [](QByteArrayView part) {
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    };
    const QByteArrayView unsignedSeconds = seconds.startsWith('-') ? seconds.sliced(1) : seconds;
    // At most eighteen digits keeps toLongLong within a 64-bit value; empty text, a second sign or
    // any non-digit is refused.
    if (unsignedSeconds.isEmpty() || unsignedSeconds.size() > 18 || !allDigits(unsignedSeconds))
        return std::nullopt;
    if (dot >= 0 && (fraction.isEmpty() || fraction.size() > 9 || !allDigits(fraction)))
        return std::nullopt;
    timespec time{};
    time.tv_sec = time_t(seconds.toLongLong());
    // The fraction is padded on the right, as decimal places: ".5" becomes 500000000 ns, not 5.
    time.tv_nsec = fraction.isEmpty()
                       ? 0
                       : long(QByteArray(fraction.toByteArray().leftJustified(9, '0')).toLong());
    return time;
}

} // namespace

std::optional<timespec> creationTime(int folder, const char* name)
{
    char value[64];
    // getxattr has no descriptor-relative form, so a relative name needs its folder's path.
    QByteArray path(name);
    // /proc/self/fd/N names the open folder, so the relative name resolves against the same folder
    // the descriptor refers to.
    if (folder != AT_FDCWD && !path.startsWith('/'))
        path = QByteArray("/proc/self/fd/" + QByteArray::number(folder) + '/' + path);
    const ssize_t length = ::getxattr(path.constData(), createdAttribute, value, sizeof value);
    // A missing, too long or malformed attribute falls through to the birth time rather than
    // failing.
    if (length > 0) {
        if (const std::optional<timespec> parsed = parseTime(QByteArrayView(value, length)))
            return parsed;
    }
    struct statx info {};
    if (::statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) == 0 &&
        (info.stx_mask & STATX_BTIME)) {
        timespec time{};
        time.tv_sec = time_t(info.stx_btime.tv_sec);
        time.tv_nsec = long(info.stx_btime.tv_nsec);
        return time;
    }
    return std::nullopt;
}

bool setCreationTime(int file, const timespec& time)
{
    const QByteArray value = formatTime(time);
    return ::fsetxattr(file, createdAttribute, value.constData(), size_t(value.size()), 0) == 0;
}

namespace {

Result<QByteArray, int> readFrom(int file, qsizetype limit, const struct stat& info)
{
    qsizetype expected = 0;
    if (info.st_size > 0)
        expected = qsizetype(info.st_size);
    QByteArray bytes;
    // With a known size the buffer is one byte larger, so the end shows as a read of 0 without
    // growing: size 100 gives 101 bytes, a read of 100, then 0. Files reporting size 0 start at
    // 4096.
    bytes.resize(std::min(limit, expected > 0 ? expected + 1 : qsizetype(4096)));
    qsizetype filled = 0;
    while (filled < limit) {
        // A full buffer doubles, capped at `limit`, so a file that grew after fstat is still read
        // to its end or to the limit.
        if (filled == bytes.size())
            bytes.resize(std::min(limit, bytes.size() * 2));
        const ssize_t got = ::read(file, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

Result<QByteArray, int> readPath(const QByteArray& path, qsizetype limit, struct stat* opened)
{
    // A pipe put where a file was expected would block the open until a writer comes, and a
    // device may never end: only regular files are read.
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0)
        return unexpected(errno);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(file);
        return unexpected(error);
    }
    if (opened)
        *opened = info;
    Result<QByteArray, int> bytes = readFrom(file, limit, info);
    ::close(file);
    return bytes;
}

} // namespace

Result<QByteArray, int> readFile(const QByteArray& path, struct stat* opened)
{
    return readPath(path, std::numeric_limits<qsizetype>::max() / 2, opened);
}

Result<QByteArray, int> readPrefix(const QByteArray& path, qsizetype count)
{
    return readPath(path, count, nullptr);
}

Result<QByteArray, int> readAtMost(const QByteArray& path, qsizetype limit)
{
    // Reading one byte past the limit tells a file of exactly `limit` bytes from a larger one:
    // with a limit of 10, getting 11 bytes means EFBIG.
    Result<QByteArray, int> bytes = readPath(path, limit + 1, nullptr);
    if (bytes && bytes->size() > limit)
        return unexpected(EFBIG);
    return bytes;
}

Result<void, int> makePath(const QByteArray& path, mode_t mode)
{
    struct stat info {};
    // An existing folder returns at once, which leaves its mode untouched.
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? Result<void, int>() : Result<void, int>(unexpected(ENOTDIR));
    // Starting at 1 keeps the leading slash of an absolute path in the first component: "/a/b"
    // tries "/a", then "/a/b".
    qsizetype from = 1;
    while (from <= path.size()) {
        qsizetype slash = path.indexOf('/', from);
        if (slash < 0)
            slash = path.size();
        const QByteArray part = path.left(slash);
        from = slash + 1;
        // Doubled or trailing slashes give a prefix ending in '/', which repeats a folder already
        // handled and is skipped: "/a//b" skips "/a/".
        if (part.isEmpty() || part.endsWith('/'))
            continue;
        if (::mkdir(part.constData(), mode) == 0)
            continue;
        const int error = errno;
        if (error != EEXIST)
            return unexpected(error);
        // EEXIST is accepted only when the existing entry is a folder, whether made by another
        // process meanwhile or there before; a file there is ENOTDIR.
        if (::stat(part.constData(), &info) != 0)
            return unexpected(errno);
        if (!S_ISDIR(info.st_mode))
            return unexpected(ENOTDIR);
    }
    return {};
}

Result<void, int> renameNoReplace(int fromFolder, const char* from, int toFolder, const char* to,
                                  const SystemCalls& calls)
{
    if (calls.renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return {};
    // Only a refusal of the flag itself moves on to the link; EEXIST and every other errno are
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return unexpected(errno);
    if (calls.linkat(fromFolder, from, toFolder, to, 0) == 0) {
        // The new name now refers to the file, so the old name is unlinked and the result of that
        // unlink does not change the outcome.
        calls.unlinkat(fromFolder, from, 0);
        return {};
    }
    const int linkError = errno;
    struct stat source {};
    // A folder is never linked, also where the flag works for nothing (NFS, ecryptfs, FUSE).
    if ((linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) ||
        ::fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) != 0 ||
        (!S_ISREG(source.st_mode) && !S_ISDIR(source.st_mode)))
        return unexpected(linkError);
    // The name is claimed by an empty placeholder of the same kind, made exclusively, which the
    // rename may then replace.
    const bool folder = S_ISDIR(source.st_mode);
    if (folder) {
        if (::mkdirat(toFolder, to, 0700) != 0)
            return unexpected(errno);
    } else {
        const int placeholder =
            calls.openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (placeholder < 0)
            return unexpected(errno);
        calls.close(placeholder);
    }
    // The rename replaces the placeholder; if it fails, the placeholder is removed, with
    // AT_REMOVEDIR for a folder, and the rename's errno is returned.
    if (calls.renameat(fromFolder, from, toFolder, to) != 0) {
        const int error = errno;
        calls.unlinkat(toFolder, to, folder ? AT_REMOVEDIR : 0);
        return unexpected(error);
    }
    return {};
}

SplitPath split(const QByteArray& path)
{
    // A name without a slash lies in ".", and a slash at index 0 keeps "/" as the folder: "/a"
    // gives "/" and "a".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

int writeAll(int fd, QByteArrayView bytes, ssize_t (*write)(int fd, const void* data, size_t size))
{
    const char* data = bytes.data();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        // EINTR retries the same write; a return of 0 with bytes still left is reported as EIO, so
        // the loop cannot spin.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            errno = error;
            return error;
        }
        // Short writes advance and retry with the rest: 10 bytes written of 25 leave 15 for the
        // next call.
        data += written;
        left -= size_t(written);
    }
    return 0;
}

} // namespace FileSystem

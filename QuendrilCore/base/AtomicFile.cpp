/*
 * Implements the temporary-file lifecycle declared in the header. `create` opens an exclusive
 * temporary name, `write` and `finish` fill, flush and close it, and `commit` or `commitNew`
 * rename it into place. Every system call goes through the stored `SystemCalls`, and `m_done`
 * records that the file has reached an end. A failing step calls `fail`, which rolls back once and
 * passes the errno on.
 */
#include "QuendrilCore/base/AtomicFile.h"

#include "QuendrilCore/base/FileSystem.h"

#include <QUuid>

#include <fcntl.h>

#include <cerrno>
#include <utility>

Result<AtomicFile, int> AtomicFile::create(int folder, QByteArrayView prefix, mode_t mode,
                                           const SystemCalls& calls)
{
    QByteArray name =
        prefix.toByteArray() + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
    // O_EXCL with O_NOFOLLOW refuses an existing name or a symbolic link at it, so a successful
    // open always yields a file this call created.
    const int fd = calls.openat(folder, name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return unexpected(errno);
    return AtomicFile(folder, std::move(name), fd, calls);
}

AtomicFile::AtomicFile(int folder, QByteArray name, int fd, const SystemCalls& calls)
    : m_calls(&calls)
    , m_folder(folder)
    , m_name(std::move(name))
    , m_fd(fd)
{
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_calls(other.m_calls)
    , m_folder(other.m_folder)
    , m_name(std::move(other.m_name))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_done(std::exchange(other.m_done, true))
{
}

AtomicFile::~AtomicFile()
{
    Q_ASSERT_X(m_done, "AtomicFile", "neither committed nor rolled back");
    if (!m_done)
        rollback();
}

Result<void, int> AtomicFile::write(QByteArrayView bytes)
{
    Q_ASSERT(!m_done && m_fd >= 0);
    if (const int error = FileSystem::writeAll(m_fd, bytes, m_calls->write))
        return fail(error);
    return {};
}

Result<void, int> AtomicFile::finish()
{
    Q_ASSERT(!m_done && m_fd >= 0);
    // EINVAL and ENOTSUP are taken as a file system without fdatasync and pass on to fsync; any
    // other errno fails here.
    if (m_calls->fdatasync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(errno);
    if (m_calls->fsync(m_fd) != 0)
        return fail(errno);
    // The descriptor is gone whatever close reports; EINTR leaves the data written.
    const int closed = m_calls->close(std::exchange(m_fd, -1));
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    return {};
}

Result<void, int> AtomicFile::commit(const char* name, std::mutex* lock,
                                     const std::function<bool()>& stillWanted)
{
    Q_ASSERT(!m_done && m_fd < 0);
    int error = 0;
    {
        // An empty unique_lock holds no mutex, so one block serves calls with and without a lock;
        // the guard is released before `fail` runs the unlink.
        std::unique_lock guard = lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>();
        if (stillWanted && !stillWanted())
            error = ECANCELED;
        else if (m_calls->renameat(m_folder, m_name.constData(), m_folder, name) != 0)
            error = errno;
    }
    if (error != 0)
        return fail(error);
    m_done = true;
    return {};
}

Result<void, int> AtomicFile::commitNew(const char* name, std::mutex* lock)
{
    Q_ASSERT(!m_done && m_fd < 0);
    Result<void, int> renamed;
    {
        std::unique_lock guard = lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>();
        renamed =
            FileSystem::renameNoReplace(m_folder, m_name.constData(), m_folder, name, *m_calls);
    }
    // On EEXIST there is neither rollback nor m_done, so the finished temporary file stays and the
    // caller can call `commitNew` again with another name.
    if (!renamed && renamed.error() != EEXIST)
        return fail(renamed.error());
    m_done = renamed.has_value();
    return renamed;
}

void AtomicFile::rollback()
{
    // After a commit the temporary name no longer exists, and after an earlier rollback it is
    // already gone, so nothing is closed or unlinked twice.
    if (m_done)
        return;
    if (m_fd >= 0)
        m_calls->close(std::exchange(m_fd, -1));
    m_calls->unlinkat(m_folder, m_name.constData(), 0);
    m_done = true;
}

Unexpected<int> AtomicFile::fail(int error)
{
    rollback();
    return unexpected(error);
}

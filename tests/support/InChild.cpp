/*
 * Forks a child to run a test body and carries the text it returns back through a pipe; the parent
 * waits for the child and reports an abnormal exit as a crash. `inPrivateTmpfs` wraps its body so
 * the child first gets its own mount namespace and a fresh tmpfs. Any setup step that fails
 * returns text starting with "SKIP" and the reason, instead of running the body.
 */
#include "InChild.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemError(const char* step)
{
    // Reads errno, so it must be called right after the failing call, before anything else can
    // change it.
    return QString::fromUtf8(step) + u": " + QString::fromUtf8(strerror(errno));
}

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    // Succeeds only if one write takes the whole text.
    const bool written = ::write(file, text.constData(), size_t(text.size())) == text.size();
    ::close(file);
    return written;
}

// A mount namespace of its own; an unprivileged user gets one inside a user namespace where it
// is root.
QString unshareMounts()
{
    // Tries a plain mount namespace first. EPERM means the process is unprivileged, so it falls
    // back to a user namespace.
    if (::unshare(CLONE_NEWNS) == 0)
        return {};
    if (errno != EPERM)
        return u"SKIP "_qs + systemError("unshare(CLONE_NEWNS)");
    // The ids are read before unsharing, because inside the new user namespace they are unmapped
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return u"SKIP "_qs + systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied. Uid
    // 1000 gives the line "0 1000 1": root inside is the user outside.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
        return u"SKIP "_qs + systemError("mapping the user to root");
    return {};
}

} // namespace

QString inChild(const std::function<QString()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return u"pipe failed"_qs;
    const pid_t child = ::fork();
    if (child < 0)
        return systemError("fork");
    if (child == 0) {
        ::close(pipeFds[0]);
        const QByteArray bytes = body().toUtf8();
        [[maybe_unused]] const ssize_t written =
            ::write(pipeFds[1], bytes.constData(), size_t(bytes.size()));
        // No destructors or atexit handlers of the parent's objects run twice.
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent's write end was closed first; otherwise read would never see end of file when the
    // child exits.
    QByteArray output;
    char buffer[4096];
    // Reads until end of file or an error; an interrupted read (EINTR) is retried.
    for (ssize_t got;
         (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);) {
        if (got > 0)
            output.append(buffer, got);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives no result text; otherwise the result is whatever the child
    // wrote.
    if (!WIFEXITED(status))
        return u"the child crashed"_qs;
    return QString::fromUtf8(output);
}

QString inPrivateTmpfs(const QString& mountPoint, const std::function<QString()>& body,
                       const char* options)
{
    return inChild([&]() -> QString {
        if (const QString refused = unshareMounts(); !refused.isEmpty())
            return refused;
        // Makes every mount private, so the tmpfs below is not propagated out of the child's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return u"SKIP "_qs + systemError("making the mounts private");
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options) != 0)
            return u"SKIP "_qs + systemError("mount tmpfs");
        return body();
    });
}

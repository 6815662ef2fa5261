#include "QuendrilPad/sheets/FolderWatcher.h"

#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/sheets/SyncToolFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t folderEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                  IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;
// On the nearest existing parent while the folder is gone: the next step towards the folder
// appearing (made, renamed in, or made searchable), or the parent itself going away.
constexpr uint32_t ancestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watched directory no longer is at its path; the kernel adds IN_IGNORED and IN_UNMOUNT
// whatever the mask.
constexpr uint32_t goneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// The batch being gathered: each path once, in the order first seen.
class Batch {
public:
    void add(const QString& path)
    {
        if (!m_seen.contains(path)) {
            m_seen.insert(path);
            m_changes.paths.append(path);
        }
    }
    void addWholeFolder() { m_changes.wholeFolder = true; }
    bool isEmpty() const { return m_changes.paths.isEmpty() && !m_changes.wholeFolder; }
    FolderWatcher::Changes take()
    {
        m_seen.clear();
        return std::exchange(m_changes, {});
    }

private:
    FolderWatcher::Changes m_changes;
    QSet<QString> m_seen;
};

bool isFolder(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

struct FolderWatcher::Shared {
    QString folder;
    QByteArray folderPath;
    std::chrono::milliseconds latency;
    Handler handler;
    FileDescriptor inotify;
    FileDescriptor wakeUp;
    std::atomic<bool> stopping{false};

    // Exactly one of the two is a watch while following: the folder, or, while nothing is at
    // its path, the nearest existing parent and the name below it that leads to the folder.
    int folderWatch = -1;
    int ancestorWatch = -1;
    QByteArray nextStep;

    void run();
    bool readEvents(Batch& batch);
    bool follow(Batch& batch);
    void unwatch(int& watch);
};

void FolderWatcher::Shared::unwatch(int& watch)
{
    // Fails harmlessly for a watch the kernel has already dropped.
    if (watch >= 0)
        ::inotify_rm_watch(inotify.get(), watch);
    watch = -1;
}

// Watches whatever is at the folder's path now, else the nearest existing parent. A folder
// found at the path counts as its return. Returns false when not even a parent can be watched.
bool FolderWatcher::Shared::follow(Batch& batch)
{
    // Each round goes at least one step further down; the bound only guards against a path
    // that keeps being made and removed under us.
    for (int round = 0; round < 256; ++round) {
        const int watch = ::inotify_add_watch(inotify.get(), folderPath.constData(), folderEvents);
        if (watch >= 0) {
            // The same folder gives the same descriptor; a new one leaves the old watch on a
            // folder that is no longer ours.
            if (watch != folderWatch)
                unwatch(folderWatch);
            unwatch(ancestorWatch);
            folderWatch = watch;
            batch.addWholeFolder();
            return true;
        }
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        // A folder moved away keeps its watch where it went; we follow the path instead.
        unwatch(folderWatch);
        QByteArray ancestor = folderPath;
        QByteArray step;
        int ancestorWd = -1;
        while (ancestorWd < 0) {
            if (ancestor == "/")
                return false;
            FileSystem::SplitPath split = FileSystem::split(ancestor);
            ancestor = std::move(split.folder);
            step = std::move(split.name);
            ancestorWd = ::inotify_add_watch(inotify.get(), ancestor.constData(), ancestorEvents);
            if (ancestorWd < 0 && errno != ENOENT && errno != ENOTDIR)
                return false;
        }
        // Adding a watch to a directory already watched gives the same descriptor.
        if (ancestorWatch != ancestorWd)
            unwatch(ancestorWatch);
        ancestorWatch = ancestorWd;
        nextStep = step;
        // The step may have been made before the watch was in place, and then no event comes.
        if (!missing || !isFolder(QByteArray(ancestor + '/' + step)))
            return true;
    }
    return true;
}

// Returns false when following has ended: nothing on the way to the folder can be watched, or
// the queue failed.
bool FolderWatcher::Shared::readEvents(Batch& batch)
{
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t length = ::read(inotify.get(), buffer, sizeof buffer);
        if (length < 0)
            return errno == EAGAIN || errno == EINTR;
        if (length == 0)
            return true;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel pads the name with NULs up to `len`.
            const QByteArrayView name(event->name, qsizetype(::strnlen(event->name, event->len)));
            if (event->mask & IN_Q_OVERFLOW) {
                // A lost event may have been the folder's own leaving, so look at the path again.
                batch.addWholeFolder();
                if (!follow(batch))
                    return false;
            } else if (event->wd == folderWatch) {
                if (event->mask & goneEvents) {
                    batch.addWholeFolder();
                    if (!follow(batch))
                        return false;
                } else if (!(event->mask & IN_ISDIR) && !name.isEmpty() &&
                           // A sync tool's own files change many times a second while it
                           // works; they must not even wake the receiver.
                           !SyncToolFiles::isToolFile(name)) {
                    batch.add(folder + u'/' + FilePath::fromBytes(name));
                }
            } else if (event->wd == ancestorWatch) {
                if ((event->mask & goneEvents) || name == nextStep) {
                    if (event->mask & goneEvents)
                        unwatch(ancestorWatch);
                    if (!follow(batch))
                        return false;
                }
            }
            // Any other descriptor is a watch given up already; its late events mean nothing.
        }
    }
}

void FolderWatcher::Shared::run()
{
    ::pthread_setname_np(::pthread_self(), "qp.watch");
    Batch batch;
    auto deadline = std::chrono::steady_clock::now();
    bool watching = true;
    while (!stopping.load()) {
        int timeout = -1;
        if (!batch.isEmpty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        } else if (!watching) {
            break;
        }
        pollfd fds[2] = {{wakeUp.get(), POLLIN, 0}, {inotify.get(), POLLIN, 0}};
        const int ready = ::poll(fds, watching ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (stopping.load() || (fds[0].revents & POLLIN))
            break;
        if (watching && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            const bool wasEmpty = batch.isEmpty();
            watching = readEvents(batch);
            if (wasEmpty && !batch.isEmpty())
                deadline = std::chrono::steady_clock::now() + latency;
        }
        if (!batch.isEmpty() && std::chrono::steady_clock::now() >= deadline)
            handler(batch.take());
    }
}

std::unique_ptr<FolderWatcher>
FolderWatcher::create(const QString& folder, std::chrono::milliseconds latency, Handler handler)
{
    auto shared = std::make_shared<Shared>();
    shared->folder = folder;
    shared->latency = latency;
    shared->handler = std::move(handler);
    shared->inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    shared->wakeUp = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!shared->inotify.isValid() || !shared->wakeUp.isValid())
        return nullptr;
    // Absolute, so that climbing to the nearest existing parent ends at the root.
    shared->folderPath = FilePath::toBytes(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    shared->folderWatch =
        ::inotify_add_watch(shared->inotify.get(), shared->folderPath.constData(), folderEvents);
    if (shared->folderWatch < 0) {
        // A folder not made yet (a drive not mounted, a parent not writable at launch) is
        // followed from its nearest parent until it comes; the caller scans it at start anyway.
        Batch ignored;
        if ((errno != ENOENT && errno != ENOTDIR) || !shared->follow(ignored))
            return nullptr;
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(shared)));
}

const QString& FolderWatcher::folder() const
{
    return m_shared->folder;
}

FolderWatcher::FolderWatcher(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
    // The thread keeps its own reference, so a watcher stopped from inside its handler stays
    // valid until the handler returns.
    m_thread = std::thread([shared = m_shared] { shared->run(); });
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::stop()
{
    if (!m_thread.joinable())
        return;
    m_shared->stopping.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_shared->wakeUp.get(), &one, sizeof one);
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

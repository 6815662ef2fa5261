#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Follows one folder with inotify: every file directly inside it that is created, written and
// closed, renamed in or out, deleted or has its attributes changed is reported by its path.
// Events are gathered for `latency` after the first of a burst and delivered as one batch, each
// path once, on the watcher's own serial thread. Subfolders and what happens inside them are not
// reported, nor are a sync tool's own files (`SyncToolFiles`): a batch of nothing else is never
// delivered.
//
// The watcher follows the folder's path, not the folder: when the folder is deleted, moved away
// or unmounted, it watches the nearest existing parent until a folder is back at the path, and
// watches that one. Both moments are reported as `wholeFolder`, as is a loss of events when the
// kernel's queue overflows, since the files may then have changed without an event.
//
//   auto watcher = FolderWatcher::create(folder, 150ms, [](const FolderWatcher::Changes& c) {});
//   if (!watcher) { /* outside changes are not followed */ }
class FolderWatcher {
public:
    // One batch: the changed files, each once, in the order first seen; `wholeFolder` when any
    // file of the folder may have changed unseen (the folder went away, came back, or events
    // were lost), so that the receiver looks at the whole folder again.
    struct Changes {
        QStringList paths;
        bool wholeFolder = false;

        bool operator==(const Changes&) const = default;
    };
    using Handler = std::function<void(const Changes& changes)>;

    // A running watcher, or null when the system refuses to watch the folder or any parent on
    // its way. A folder that does not exist yet is followed from its nearest parent, and its
    // coming is reported as `wholeFolder`.
    [[nodiscard]] static std::unique_ptr<FolderWatcher>
    create(const QString& folder, std::chrono::milliseconds latency, Handler handler);

    // Stops the watcher; a batch being handled is finished first.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Stops delivering batches and releases the watch; safe to call more than once, and from the
    // handler itself.
    void stop();

    [[nodiscard]] const QString& folder() const;

private:
    struct Shared;
    explicit FolderWatcher(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

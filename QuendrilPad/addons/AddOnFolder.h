#pragma once

#include "QuendrilCore/addons/AddOn.h"
#include "QuendrilCore/addons/AddOnFile.h"
#include "QuendrilCore/addons/AddOnRun.h"
#include "QuendrilCore/addons/AddOnRunSet.h"
#include "QuendrilCore/addons/AddOnRunner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The "Add-ons" folder of the application-support folder: which of its files are add-ons, their
// headers cached by file stamp, and the runs. Main thread only, except that a run's process is
// handled on a worker thread.
class AddOnFolder {
public:
    // One version of a file: its content modification time and size, and its change time and
    // identity, which also tell a file made readable (chmod, chown) or put in place with the old
    // time and size (cp -p, rsync -t, tar) from an unchanged one; zero when unknown.
    struct Stamp {
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        qint64 size = 0;
        qint64 changeSeconds = 0;
        qint64 changeNanoseconds = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
        // Whether only the change time differs, as after chmod or chown.
        [[nodiscard]] bool isSameButForChangeTime(const Stamp& other) const
        {
            return seconds == other.seconds && nanoseconds == other.nanoseconds &&
                   size == other.size && device == other.device && inode == other.inode;
        }
    };

    explicit AddOnFolder(QString folder);
    AddOnFolder(const AddOnFolder&) = delete;
    AddOnFolder& operator=(const AddOnFolder&) = delete;

    // The application's folder ("Add-ons" in AppPaths::appSupport()), made on first use.
    static AddOnFolder& shared();

    const QString& folder() const { return m_folder; }

    // The add-ons to offer, sorted by name: every regular file (or link to one) in the folder,
    // hidden ones aside, whose header declares an add-on and which the user may execute. Headers
    // are read again only for new or changed files. A faulty header and a missing executable bit
    // are logged once per version of the file; a folder that cannot be listed gives none.
    QList<AddOnFile> addOns();

    // Longest run of an add-on started by `run`, in seconds.
    double timeLimit = AddOnRunner::timeLimit;

    // Runs the add-on at `url` with `input` on a worker thread under `timeLimit` and the output
    // limit, and calls `done` with the result on the main thread.
    void run(const QString& url, const QString& input, std::function<void(AddOnRun)> done) const;

    // For quitting: kills every run that `run` started and waits for their threads, which takes
    // milliseconds; their `done` is never called, and runs still waiting for a worker or asked
    // for later are dropped without starting.
    // The shared folder does this when the application is about to quit.
    void stopRuns();

private:
    struct Cached {
        Stamp stamp;
        std::optional<AddOn> addOn;
    };

    std::optional<AddOn> readHeader(const QString& path, const QString& fileName) const;

    QString m_folder;
    // By the path as listed (a link's own path, not its target).
    QHash<QString, Cached> m_headers;
    QSet<QString> m_loggedNotExecutable;
    // Shared with the runs, which may outlive the folder.
    std::shared_ptr<AddOnRunSet> m_runs = std::make_shared<AddOnRunSet>();
};

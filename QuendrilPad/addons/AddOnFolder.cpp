#include "QuendrilPad/addons/AddOnFolder.h"

#include "QuendrilCore/addons/AddOnListing.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/shell/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Add-on runs block their thread for up to the time limit plus a few seconds, so they get a pool
// of their own rather than starving the shared one that loads and searches sheets.
QThreadPool& runPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(8);
        made->setExpiryTimeout(30'000);
        return made;
    }();
    return *pool;
}

} // namespace

AddOnFolder::AddOnFolder(QString folder)
    : m_folder(std::move(folder))
{
}

AddOnFolder& AddOnFolder::shared()
{
    static AddOnFolder folder(AppPaths::appSupport() + u"/Add-ons"_qs);
    // Otherwise quitting waits for each run to end by itself, up to its time limit and longer
    // for a script stuck in the kernel.
    static const QMetaObject::Connection stopsAtQuit = QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { folder.stopRuns(); });
    return folder;
}

QList<AddOnFile> AddOnFolder::addOns()
{
    QList<AddOnFile> found;
    QSet<QString> seen;
    // Hidden files are left out; broken links come along and fail the stat below.
    const QDir dir(m_folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat target {};
        if (::stat(native.constData(), &target) != 0 || !S_ISREG(target.st_mode))
            continue;
        seen.insert(path);
        const Stamp stamp{target.st_mtim.tv_sec, target.st_mtim.tv_nsec, target.st_size,
                          target.st_ctim.tv_sec, target.st_ctim.tv_nsec, target.st_dev,
                          target.st_ino};
        auto cached = m_headers.find(path);
        if (cached == m_headers.end() || cached->stamp != stamp) {
            // A changed file is reported again; a new mode or owner alone is not, so taking the
            // executable bit away again logs nothing new.
            if (cached == m_headers.end() || !cached->stamp.isSameButForChangeTime(stamp))
                m_loggedNotExecutable.remove(path);
            cached = m_headers.insert(path, {stamp, readHeader(path, name)});
        }
        if (!cached->addOn)
            continue;
        if (::access(native.constData(), X_OK) == 0)
            found.append({path, *cached->addOn});
        else if (!m_loggedNotExecutable.contains(path)) {
            m_loggedNotExecutable.insert(path);
            Log::write(LogCategory::app, AddOnListing::notExecutableLine(name));
        }
    }
    m_headers.removeIf([&](const auto& entry) { return !seen.contains(entry.key()); });
    m_loggedNotExecutable.removeIf([&](const QString& path) { return !seen.contains(path); });
    AddOnListing::sortByName(found);
    return found;
}

std::optional<AddOn> AddOnFolder::readHeader(const QString& path, const QString& fileName) const
{
    const Result<QByteArray, int> bytes =
        FileSystem::readPrefix(QFile::encodeName(path), AddOnListing::headerBytes);
    if (!bytes)
        return std::nullopt; // as an empty header would
    const auto parsed = AddOnListing::parseHeader(*bytes);
    if (!parsed) {
        Log::write(LogCategory::app, AddOnListing::skippedLine(fileName, parsed.error()));
        return std::nullopt;
    }
    return *parsed;
}

void AddOnFolder::run(const QString& url, const QString& input,
                      std::function<void(AddOnRun)> done) const
{
    if (m_runs->isStopped())
        return;
    const double limit = timeLimit;
    // Read here, on the thread that may change the environment, not beside it.
    runPool().start([url, input, limit, environment = AddOnRunner::environment(), runs = m_runs,
                     done = std::move(done)] {
        // Waiting for a worker while the application quits: waitForDone runs it now.
        if (runs->isStopped())
            return;
        AddOnRun result =
            AddOnRunner::run(url, input, limit, AddOnRunner::outputLimit, environment, runs.get());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || runs->isStopped())
            return; // quitting: nobody is left to show the result
        QMetaObject::invokeMethod(
            app,
            [done, runs, result = std::move(result)] {
                if (!runs->isStopped())
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

void AddOnFolder::stopRuns()
{
    m_runs->stop();
    runPool().waitForDone();
}

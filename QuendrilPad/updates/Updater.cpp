/*
 * Checks for, downloads, verifies and stages updates, and swaps a staged build in at quit. Updater
 * lives on the GUI thread and decides when to check: a single-shot timer a minute after start, an
 * hourly timer, waking from sleep, or a user request. checkNow copies the configuration and runs
 * fetchAndStage on a QThread, whose steps (fetch the feed, compare builds, download and verify the
 * archive, unpack it into Updates/Download, check and start the bundle once, move it into
 * Updates/Staged) end in one Outcome that finish applies back on the GUI thread. The cancel flag
 * is shared with the worker so the destructor can stop it, and loadStaged at launch and
 * installStaged at quit check the staged bundle again before trusting it.
 */
#include "QuendrilPad/updates/Updater.h"

#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilCore/updates/SystemVersion.h"
#include "QuendrilCore/updates/UpdateFeed.h"
#include "QuendrilCore/updates/UpdateSchedule.h"
#include "QuendrilCore/updates/UpdateVerifier.h"
#include "QuendrilPad/updates/AppSwap.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/updates/UpdateArchive.h"
#include "QuendrilPad/updates/UpdateFetch.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace {

// The first check comes one minute after start, later ones hourly; the feed may be at most 1000000
// bytes, while the archive's bound is the size the feed states.
constexpr int firstCheckMs = 60'000;
constexpr int repeatMs = 3'600'000;
constexpr qint64 maxFeedSize = 1'000'000;

const QString stagedFolderName = QStringLiteral("Staged");
const QString previousFolderName = QStringLiteral("Previous");
const QString downloadFolderName = QStringLiteral("Download");

// The staged and previous copies keep the same folder name as the installed application.
QString appName()
{
    return QString::fromUtf8(AppFolder::fileName);
}

void logUpdate(const QString& line)
{
    Log::write(LogCategory::update, line);
}

void logUpdateError(const QString& line)
{
    Log::write(LogCategory::update, LogLevel::error, line);
}

// An outcome of this kind does not count as a check: finish leaves the last-check time alone, so
// the schedule tries again soon.
Updater::Outcome cannotCheck(const QString& reason, QString detail = {})
{
    Updater::Outcome outcome;
    outcome.kind = Updater::Outcome::cannotCheck;
    outcome.reason = reason;
    outcome.detail = std::move(detail);
    return outcome;
}

// Example: a feed answered with 404 gives the reason "the server answered 404" and the log detail
// "feed not fetched: serverStatus <address> 404".
Updater::Outcome cannotFetch(const char* what, const UpdateFetch::FetchError& error)
{
    return cannotCheck(error.reason(),
                       QString(QLatin1StringView(what) + u" not fetched: " + error.text()));
}

// A refusal counts as a finished check and its detail is logged as an error.
Updater::Outcome rejected(UpdateProblem problem, QString detail = {})
{
    Updater::Outcome outcome;
    outcome.kind = Updater::Outcome::rejected;
    outcome.problem = problem;
    outcome.detail = std::move(detail);
    return outcome;
}

// Example: "feed longer than 1000000 bytes: <address>".
QString pastTheBound(const char* what, const QUrl& url, qint64 limit)
{
    return QString(QLatin1StringView(what) + u" longer than " + QString::number(limit) +
                   u" bytes: " + url.toDisplayString());
}

Updater::Outcome staged(const UpdateFeed& feed)
{
    Updater::Outcome outcome;
    outcome.kind = Updater::Outcome::staged;
    outcome.stagedBuild = {feed.build, feed.version};
    return outcome;
}

// Default time-outs apply; a feed past its bound is reported as a failed check, not as a refused
// update.
Result<UpdateFeed, Updater::Outcome> fetchFeed(const UpdateConfig& config,
                                               const std::atomic_bool& cancelled)
{
    auto answer = UpdateFetch::fetch(config.feedURL, maxFeedSize, config.version, cancelled, {},
                                     config.testRootCertificates);
    if (!answer)
        return unexpected(cannotFetch("feed", answer.error()));
    if (answer->tooLong)
        return unexpected(cannotCheck(QStringLiteral("the update file is too big"),
                                      pastTheBound("feed", config.feedURL, maxFeedSize)));
    auto feed = UpdateFeed::decode(answer->bytes, config.allowFileURL);
    if (!feed)
        return unexpected(cannotCheck(feed.error().reason()));
    return std::move(*feed);
}

// The archive's bytes once they match the feed's size, digest and signature.
Result<QByteArray, Updater::Outcome> downloadArchive(const UpdateConfig& config,
                                                     const UpdateFeed& feed,
                                                     const std::atomic_bool& cancelled)
{
    // The feed's stated size is the bound, so an answer that is even one byte longer is cut there
    // and marked tooLong.
    auto archive = UpdateFetch::fetch(feed.url, feed.size, config.version, cancelled, {},
                                      config.testRootCertificates);
    if (!archive)
        return unexpected(cannotFetch("archive", archive.error()));
    // An answer longer than the feed says is refused on its size, without reading it all.
    if (archive->tooLong)
        return unexpected(
            rejected(UpdateProblem::wrongSize, pastTheBound("archive", feed.url, feed.size)));
    // Size, digest and signature are checked together; any problem refuses the update.
    if (const auto problem = UpdateVerifier::checkDownload(archive->bytes, feed, config.publicKey))
        return unexpected(rejected(*problem));
    return std::move(archive->bytes);
}

// Writes the archive into Updates/Download and unzips it there; the application folder in it.
Result<QString, Updater::Outcome> unpack(const QByteArray& bytes, const QString& folder,
                                         const std::atomic_bool& cancelled)
{
    const QString download = folder + u'/' + downloadFolderName;
    const QString unzipped = download + u"/unzipped";
    const QString zipPath = download + u"/update.zip";
    // Leftovers from an earlier run are removed first, so they cannot be mistaken for this
    // archive's contents.
    AppSwap::removeItem(download);
    if (!QDir().mkpath(unzipped))
        return unexpected(cannotCheck(QString(u"the folder " + unzipped + u" could not be made")));
    QFile zip(zipPath);
    // A short write counts as a failure, like a failed open or flush.
    if (!zip.open(QIODevice::WriteOnly) || zip.write(bytes) != bytes.size() || !zip.flush())
        return unexpected(cannotCheck(UpdateFetch::plainWords(zip.errorString())));
    zip.close();

    // Cancellation is tested once between writing and unzipping; the extraction takes no cancel
    // flag.
    if (cancelled.load())
        return unexpected(cannotCheck(QStringLiteral("the check was stopped")));
    if (auto extracted = UpdateArchive::extract(zipPath, unzipped); !extracted) {
        const UpdateArchive::ExtractError& error = extracted.error();
        const QString detail = u"unzip stopped: " + error.text();
        // This computer's trouble (a full disk, no memory) says nothing against the update.
        if (error.cause == UpdateArchive::ExtractError::Cause::cannotWrite ||
            error.cause == UpdateArchive::ExtractError::Cause::noMemory)
            return unexpected(cannotCheck(QString(u"the update could not be unpacked: " +
                                                  UpdateFetch::plainWords(error.detail)),
                                          detail));
        // Any other unzip failure is held against the archive itself.
        return unexpected(rejected(UpdateProblem::cannotUnzip, detail));
    }

    // Hidden and system entries are listed too; in name order the first name ending in ".app" is
    // taken, so "A.app" wins over "B.app".
    const QStringList entries = QDir(unzipped).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const auto app = std::find_if(entries.begin(), entries.end(),
                                  [](const QString& name) { return name.endsWith(u".app"); });
    if (app == entries.end())
        return unexpected(
            rejected(UpdateProblem::cannotUnzip, QString(u"no application folder in " + unzipped)));
    return QString(unzipped + u'/' + *app);
}

// Checks the unpacked application folder against the running one and the feed, and moves it to
// Updates/Staged.
bool startsHere(const QString& bundle, qint64 build)
{
    // Runs the bundle's executable with --version, output and errors merged, for at most 15
    // seconds.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(bundle + u'/' + QLatin1StringView(AppFolder::executable),
                  {QStringLiteral("--version")});
    if (!process.waitForFinished(15'000)) {
        // A process that has not finished is killed and reaped before the QProcess goes away.
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QString said = QString::fromLocal8Bit(process.readAll());
    const bool told =
        QRegularExpression(QStringLiteral("\\bbuild %1\\b").arg(build)).match(said).hasMatch();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !told) {
        // At most 500 characters of the output reach the log.
        logUpdateError(u"the new build did not start here: " + said.left(500).trimmed());
        return false;
    }
    return true;
}

Updater::Outcome checkAndStage(const QString& bundle, const UpdateConfig& config,
                               const UpdateFeed& feed, const SystemVersion& system,
                               const QString& folder)
{
    const std::optional<AppSwap::BundleInfo> info = AppSwap::bundleInfo(bundle);
    // Unreadable bundle information is passed on as empty values, for checkBundle to judge.
    if (const auto problem =
            UpdateVerifier::checkBundle(info ? std::optional(info->bundleID) : std::nullopt,
                                        info ? std::optional(info->build) : std::nullopt,
                                        config.bundleID, config.build, feed.build))
        return rejected(*problem);
    if (!AppSwap::validateSignature(bundle, config.publicKey))
        return rejected(UpdateProblem::badCodeSignature);
    // Checks run from cheapest to costliest, and starting the program comes last, after its
    // signature has been validated.
    if (UpdateVerifier::checkSystem(info->minimumSystemVersion, system))
        return rejected(UpdateProblem::needsNewerMacOS);
    // It takes this build's place at quit: one that cannot start here would leave no working
    // application, so it is started once, to tell its version.
    if (!startsHere(bundle, feed.build))
        return rejected(UpdateProblem::doesNotStart);

    const QString stagedFolder = folder + u'/' + stagedFolderName;
    // The old staged build is removed before the move, so a move that fails leaves no staged
    // build; finish notices its folder is gone.
    AppSwap::removeItem(stagedFolder);
    if (!QDir().mkpath(stagedFolder))
        return cannotCheck(QString(u"the folder " + stagedFolder + u" could not be made"));
    if (auto moved = AppSwap::moveItem(bundle, stagedFolder + u'/' + appName()); !moved)
        return cannotCheck(UpdateFetch::plainWords(moved.error()));
    return staged(feed);
}

// Each step returns its Outcome at the first failure; nothing is downloaded when an already staged
// build is at least as new as the feed's.
Updater::Outcome stageSteps(const UpdateConfig& config, const QString& folder,
                            std::optional<qint64> stagedBuild, const std::atomic_bool& cancelled)
{
    const auto feed = fetchFeed(config, cancelled);
    if (!feed)
        return feed.error();
    // A feed build equal to the running one also counts as up to date.
    if (feed->build <= config.build)
        return {Updater::Outcome::upToDate, {}, {}, {}};
    const SystemVersion system = SystemVersion::running();
    if (!feed->runs(system))
        return cannotCheck(
            QString(u"version " + feed->version + u" needs glibc " + feed->minimumMacOS));
    // The feed's build is reported as staged again without a download.
    if (stagedBuild && *stagedBuild >= feed->build)
        return staged(*feed);

    const auto archive = downloadArchive(config, *feed, cancelled);
    if (!archive)
        return archive.error();
    const auto bundle = unpack(*archive, folder, cancelled);
    if (!bundle)
        return bundle.error();
    return checkAndStage(*bundle, config, *feed, system, folder);
}

} // namespace

// The cancel flag is held in a shared pointer so each worker lambda keeps its own reference to it.
Updater::Updater(UpdateConfig config, std::function<bool()> updateAutomatically, QString folder,
                 QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_updateAutomatically(std::move(updateAutomatically))
    , m_folder(std::move(folder))
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
{
}

Updater::~Updater()
{
    if (m_worker) {
        // The worker touches only its own copies, but it must not outlive the folder it writes.
        m_cancelled->store(true);
        m_worker->wait();
        delete m_worker;
    }
}

// Runs on the worker thread with copies only; Updates/Download is removed whatever the outcome,
// after the bundle has been moved out of it or refused.
Updater::Outcome Updater::fetchAndStage(const UpdateConfig& config, const QString& folder,
                                        std::optional<qint64> stagedBuild,
                                        const std::atomic_bool& cancelled)
{
    Outcome outcome = stageSteps(config, folder, stagedBuild, cancelled);
    AppSwap::removeItem(folder + u'/' + downloadFolderName);
    return outcome;
}

QString Updater::stagedBundlePath() const
{
    return m_folder + u'/' + stagedFolderName + u'/' + appName();
}

void Updater::show(const QString& message)
{
    if (onMessage)
        onMessage(message);
}

// The checks of staging, except starting the program; no feed exists at launch or quit, so no feed
// build is compared.
std::optional<AppSwap::BundleInfo> Updater::stagedBundleInfo(const QString& bundle) const
{
    std::optional<AppSwap::BundleInfo> info = AppSwap::bundleInfo(bundle);
    if (!info)
        return std::nullopt;
    if (UpdateVerifier::checkBundle(info->bundleID, info->build, m_config.bundleID, m_config.build,
                                    std::nullopt))
        return std::nullopt;
    if (UpdateVerifier::checkSystem(info->minimumSystemVersion, SystemVersion::running()))
        return std::nullopt;
    if (!AppSwap::validateSignature(bundle, m_config.publicKey))
        return std::nullopt;
    return info;
}

void Updater::discardStaged()
{
    m_staged.reset();
    // Removes the whole Staged folder from disk, not only the remembered build.
    AppSwap::removeItem(m_folder + u'/' + stagedFolderName);
}

UpdatePlace Updater::place() const
{
    return AppSwap::place(m_config.appURL, m_folder);
}

void Updater::loadStaged()
{
    m_staged.reset();
    if (place().kind == UpdatePlace::insideUpdatesFolder) {
        // The running folder is the staged or the previous build: dropping the staged build
        // would remove the app itself, and an install would swap the new build into Previous.
        logUpdate(QStringLiteral("staged app left alone: the app runs from the Updates folder"));
        if (onStagedChange)
            onStagedChange();
        return;
    }
    // An installation cut short between moving the staged folder beside the app and the
    // exchange leaves it there, hidden; the next check downloads the update again.
    if (const QFileInfo next(AppSwap::nextURL(m_config.appURL));
        next.exists() || next.isSymLink()) {
        logUpdate(QString(u"removed an unfinished installation: " + next.filePath()));
        AppSwap::removeItem(next.filePath());
    }
    // A staged bundle that fails its checks is deleted, not merely ignored.
    const QString bundle = stagedBundlePath();
    if (QFileInfo::exists(bundle)) {
        if (const std::optional<AppSwap::BundleInfo> info = stagedBundleInfo(bundle)) {
            m_staged = StagedBuild{info->build, info->version};
        } else {
            logUpdate(QStringLiteral("dropped a staged app that is not newer or not valid"));
            discardStaged();
        }
    }
    if (onStagedChange)
        onStagedChange();
}

void Updater::start()
{
    // A second call does nothing, since the timers exist already.
    if (!m_timers.isEmpty())
        return;
    auto* first = new QTimer(this);
    first->setSingleShot(true);
    first->setInterval(firstCheckMs);
    auto* hourly = new QTimer(this);
    hourly->setInterval(repeatMs);
    for (QTimer* timer : {first, hourly}) {
        // Both timers go through automaticCheck, so the preference and the schedule apply to each.
        connect(timer, &QTimer::timeout, this, &Updater::automaticCheck);
        timer->start();
        m_timers.append(timer);
    }
    // logind says PrepareForSleep(false) when the machine wakes. Without a system bus there is
    // no wake, and the hourly timer is enough.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
}

void Updater::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        automaticCheck();
}

void Updater::automaticCheck()
{
    // Without a callback, automatic checks are always allowed.
    if (m_updateAutomatically && !m_updateAutomatically())
        return;
    if (checkIsDue())
        checkNow(CheckOrigin::automatic);
}

bool Updater::checkIsDue() const
{
    return UpdateSchedule::isDue(m_lastCheck, QDateTime::currentDateTimeUtc());
}

void Updater::checkNow(CheckOrigin origin)
{
    const bool userAsked = origin == CheckOrigin::user;
    // A request made while a check runs is dropped without a message, even one from the user.
    if (m_isChecking)
        return;
    const UpdatePlace where = place();
    if (where.kind != UpdatePlace::ok) {
        logUpdate(QString(u"no check: the app cannot update where it is (" +
                          QLatin1StringView(where.name()) + u')'));
        if (userAsked)
            show(*where.message());
        return;
    }
    m_isChecking = true;
    ++m_checkCount;
    if (userAsked)
        show(QStringLiteral("Checking for updates…"));

    auto outcome = std::make_shared<Outcome>();
    // Copies made on the GUI thread; the worker never touches this object.
    const UpdateConfig config = m_config;
    const QString folder = m_folder;
    const std::optional<qint64> stagedBuild =
        m_staged ? std::optional(m_staged->build) : std::nullopt;
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    m_worker = QThread::create([outcome, config, folder, stagedBuild, cancelled] {
        *outcome = fetchAndStage(config, folder, stagedBuild, *cancelled);
    });
    QThread* worker = m_worker;
    // The handler runs on this object's thread; m_worker is cleared only if no newer worker has
    // replaced it since.
    connect(worker, &QThread::finished, this, [this, worker, outcome, origin] {
        if (m_worker == worker)
            m_worker = nullptr;
        worker->deleteLater();
        finish(*outcome, origin);
    });
    worker->start();
}

void Updater::finish(const Outcome& outcome, CheckOrigin origin)
{
    const bool userAsked = origin == CheckOrigin::user;
    m_isChecking = false;
    // Staging removes the build staged before it; when the new one then failed to move in,
    // Restart to Update would only start the same build again.
    if (m_staged && !QFileInfo::exists(stagedBundlePath())) {
        logUpdate(QStringLiteral("dropped the staged build: its folder is gone"));
        m_staged.reset();
        if (onStagedChange)
            onStagedChange();
    }
    if (!outcome.detail.isEmpty())
        Log::write(LogCategory::update,
                   outcome.kind == Outcome::rejected ? LogLevel::error : LogLevel::notice,
                   outcome.detail);
    if (outcome.kind == Outcome::cannotCheck) {
        logUpdate(QString(u"cannot check: " + outcome.reason));
        if (userAsked)
            show(QString(u"Can't check for updates: " + outcome.reason + u'.'));
        return;
    }
    // Reached only for a completed check: refused, up to date or staged.
    m_lastCheck = QDateTime::currentDateTimeUtc();
    switch (outcome.kind) {
    case Outcome::rejected:
        logUpdateError(QString(u"update refused: " + QLatin1StringView(caseName(outcome.problem))));
        if (userAsked)
            show(QStringLiteral("The update failed a safety check. It was not installed."));
        break;
    case Outcome::upToDate:
        logUpdate(QString(u"up to date (build " + QString::number(m_config.build) + u')'));
        if (userAsked)
            show(QString(u"Quendril Pad " + m_config.version + u" is up to date."));
        break;
    case Outcome::staged:
        logUpdate(QString(u"staged build " + QString::number(outcome.stagedBuild.build) + u" (" +
                          outcome.stagedBuild.version + u')'));
        m_staged = outcome.stagedBuild;
        if (onStagedChange)
            onStagedChange();
        // An automatic check says nothing: the menu's Restart to Update is the news.
        if (userAsked)
            show(QString(u"Version " + outcome.stagedBuild.version +
                         u" is ready. It goes in when you quit."));
        break;
    case Outcome::cannotCheck:
        break;
    }
}

// Returns true only once AppSwap::install has succeeded. A running check blocks it, since the
// worker may be replacing Updates/Staged at that moment.
bool Updater::installStaged()
{
    const QString bundle = stagedBundlePath();
    if (!QFileInfo::exists(bundle))
        return false;
    if (place().kind == UpdatePlace::insideUpdatesFolder) {
        logUpdate(QStringLiteral("not installed: the app runs from the Updates folder"));
        return false;
    }
    if (m_isChecking) {
        logUpdate(QStringLiteral(
            "not installed: a check is running; the update waits for the next quit"));
        return false;
    }
    const std::optional<AppSwap::BundleInfo> running = AppSwap::bundleInfo(m_config.appURL);
    // Example: if another copy of the app has replaced the one on disk since launch, its build
    // differs from the configured one and the staged build is dropped rather than swapped over it.
    if (!running || running->build != m_config.build) {
        logUpdate(
            QStringLiteral("not installed: the app on disk is not the running build any more"));
        discardStaged();
        if (onStagedChange)
            onStagedChange();
        return false;
    }
    const std::optional<AppSwap::BundleInfo> stagedInfo = stagedBundleInfo(bundle);
    if (!stagedInfo) {
        logUpdateError(QStringLiteral("not installed: the staged app failed its checks"));
        discardStaged();
        if (onStagedChange)
            onStagedChange();
        return false;
    }
    // The replaced build is kept under Updates/Previous, under the application's folder name.
    const QString previous = m_folder + u'/' + previousFolderName + u'/' + appName();
    if (auto installed = AppSwap::install(bundle, m_config.appURL, previous, m_config.publicKey);
        !installed) {
        logUpdateError(QString(u"not installed: " + installed.error().text()));
        // A swap that failed after the move has removed the staged folder with it.
        if (!QFileInfo::exists(bundle))
            m_staged.reset();
        if (onStagedChange)
            onStagedChange();
        return false;
    }
    logUpdate(QString(u"installed build " + QString::number(stagedInfo->build)));
    m_staged.reset();
    if (onStagedChange)
        onStagedChange();
    return true;
}

#include "QuendrilPad/shell/LiveSettings.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilPad/sheets/FolderWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <fcntl.h>

namespace {

const QString fileName = QStringLiteral("settings.json");

// Why settings.json gave no bytes: it is not there or cannot be opened, as before, or it is
// something no settings are: a pipe (whose open would wait for a writer), a device, a folder or
// a file past the size limit. That counts as a file that does not decode, and is never written
// over.
enum class Unread { missing, notSettings };

Result<QByteArray, Unread> readFile(const QString& url)
{
    Result<QByteArray, int> bytes =
        FileSystem::readAtMost(QFile::encodeName(url), Settings::maximumFileSize);
    if (bytes)
        return std::move(*bytes);
    const int error = bytes.error();
    return unexpected(error == EINVAL || error == EISDIR || error == EFBIG ? Unread::notSettings
                                                                           : Unread::missing);
}

} // namespace

LiveSettings::LiveSettings(QString appSupport)
    : m_folder(std::move(appSupport))
    , m_alive(std::make_shared<int>(0))
{
}

LiveSettings::~LiveSettings() = default;

QString LiveSettings::fileURL() const
{
    return m_folder + u'/' + fileName;
}

LiveSettings::Launch LiveSettings::readAtLaunch()
{
    const Result<QByteArray, Unread> bytes = readFile(fileURL());
    if (!bytes)
        return {Settings{}, bytes.error() == Unread::notSettings};
    m_lastData = *bytes;
    auto decoded = Settings::decode(*bytes);
    if (!decoded)
        return {Settings{}, true};
    return {std::move(*decoded), false};
}

void LiveSettings::write(const Settings& settings)
{
    QDir().mkpath(m_folder);
    // A file that does not decode is an edit by hand still under way; ours would erase it.
    if (const Result<QByteArray, Unread> current = readFile(fileURL());
        current ? !current->trimmed().isEmpty() && !Settings::decode(*current)
                : current.error() == Unread::notSettings)
        return;
    const QByteArray bytes = settings.encodedPretty();
    // Through a symbolic link the target is replaced, so a settings file kept elsewhere (a
    // dotfiles folder) stays where the user put it.
    const QFileInfo info(fileURL());
    const QString target = info.isSymLink() ? info.canonicalFilePath() : fileURL();
    if (target.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(target);
    const QByteArray prefix = QFile::encodeName(QFileInfo(target).absolutePath()) + "/.settings-";
    auto file = AtomicFile::create(AT_FDCWD, prefix, 0644);
    const bool written =
        file && file->write(bytes) && file->finish() && file->commit(path.constData());
    // Only bytes that reached the file are ours: after a failed write the file still holds
    // what it held, and taking that for a hand edit would undo the settings in force. (A
    // commit can fail after its rename, with our bytes in place.)
    if (written || readFile(fileURL()) == Result<QByteArray, Unread>(bytes))
        m_lastData = bytes;
}

void LiveSettings::watch(Changed changed)
{
    m_changed = std::move(changed);
    m_watchers.clear();
    QDir().mkpath(m_folder);
    QStringList folders{m_folder};
    QStringList names{fileName};
    const QFileInfo info(fileURL());
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) {
        const QFileInfo target(info.canonicalFilePath());
        names.append(target.fileName());
        if (target.absolutePath() != QFileInfo(m_folder).canonicalFilePath())
            folders.append(target.absolutePath());
    }
    const std::weak_ptr<int> alive = m_alive;
    for (const QString& folder : folders) {
        auto watcher = FolderWatcher::create(
            folder, latency, [this, alive, names](const FolderWatcher::Changes& changes) {
                const bool ours = changes.wholeFolder ||
                                  std::any_of(changes.paths.begin(), changes.paths.end(),
                                              [&](const QString& path) {
                                                  return names.contains(QFileInfo(path).fileName());
                                              });
                if (!ours)
                    return;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, alive] {
                        if (!alive.expired())
                            fileChanged();
                    },
                    Qt::QueuedConnection);
            });
        if (watcher)
            m_watchers.push_back(std::move(watcher));
    }
}

void LiveSettings::fileChanged()
{
    const auto read = readUnseenEdit();
    if (read && m_changed)
        m_changed(*read);
}

std::optional<Result<Settings, SettingsError>> LiveSettings::readUnseenEdit()
{
    const Result<QByteArray, Unread> bytes = readFile(fileURL());
    if (!bytes || *bytes == m_lastData)
        return std::nullopt;
    m_lastData = *bytes;
    return Settings::decode(*bytes);
}

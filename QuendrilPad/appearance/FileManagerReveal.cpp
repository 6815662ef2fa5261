/*
 * Asks the desktop's file manager over D-Bus to select a path. When the bus is not connected or
 * the call fails, it falls back to opening the containing folder with QDesktopServices.
 */
#include "QuendrilPad/appearance/FileManagerReveal.h"

#include "QuendrilPad/base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileManagerReveal {

void show(const QString& path, QDBusConnection bus)
{
    // Without a file manager a folder is opened itself, a file in the folder that holds it.
    const QFileInfo info(path);
    const QString parent = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup ID, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The call times out after five seconds. The watcher deletes itself in its finished handler,
    // so no other code has to free it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [parent](auto* finished) {
        finished->deleteLater();
        // Success needs no further action, since the file manager has already shown the item.
        if (!finished->isError())
            return;
        Log::write(LogCategory::app,
                   u"file manager: " + finished->error().message() + u"; opening the folder");
        QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
    });
}

} // namespace FileManagerReveal

#pragma once

#include <QDBusConnection>
#include <QString>

// Shows a file or folder selected in the desktop's file manager, through the file manager's
// org.freedesktop.FileManager1.ShowItems; when no file manager answers on `bus`, a folder is
// opened itself and a file's folder instead. Returns at once; the answer is awaited in the event
// loop.
//
//   FileManagerReveal::show(notesFolder);
namespace FileManagerReveal {

void show(const QString& path, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace FileManagerReveal

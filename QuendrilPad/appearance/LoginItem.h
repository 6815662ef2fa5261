#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Starting the application at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/local.quendrilpad.desktop, that runs this copy. Only an installed
// copy is ever made a login item, so a build, a download or a copy in a temporary folder never
// starts with the session.
//
//   LoginItem::apply(settings.startAtLogin);   // sets it and logs the outcome
namespace LoginItem {

enum class Status {
    notRegistered,    // no entry
    enabled,          // an entry that runs this copy
    requiresApproval, // an entry the user turned off in the desktop's settings
    notFound,         // an entry that runs another copy, perhaps one that is gone
    unknown,          // an entry that cannot be read
};

// The folders that decide whether a copy is installed.
struct Places {
    QString home;
    QString downloads;      // the XDG download folder; ignored when it is the home folder
    QStringList temporary;  // /tmp, /var/tmp, $TMPDIR
    QStringList buildTrees; // this project's build folder

    [[nodiscard]] static Places current();
};

// Whether the program at `executable` (symbolic links resolved) is an installed copy: under
// /usr, /opt or ~/Applications, and not in a temporary, download or build folder (one with a
// CMakeCache.txt in it or above it), which win.
[[nodiscard]] bool isInstalledCopy(const QString& executable, const Places& places);
[[nodiscard]] bool isInstalledCopy();

// $XDG_CONFIG_HOME/autostart/local.quendrilpad.desktop, with ~/.config when XDG_CONFIG_HOME is
// unset or not absolute.
[[nodiscard]] QString entryPath();

// The Exec value that runs `arguments`, quoted and escaped by the Desktop Entry rules.
[[nodiscard]] QString execLine(const QStringList& arguments);
// The whole entry that starts `executable`.
[[nodiscard]] QByteArray entry(const QString& executable);

[[nodiscard]] Status status(const QString& executable);
// The status in words, for the log.
[[nodiscard]] QString statusText(Status status);

// Makes the entry exist (for this copy) or go, as `enabled` says, and tells whether that state
// holds afterwards. A copy that is not installed changes nothing and says false; an entry the
// user turned off is left so, and says false when wanted; so does a copy whose path has a '%',
// which the desktop would not start.
[[nodiscard]] bool set(bool enabled, const QString& executable, const Places& places);
[[nodiscard]] bool set(bool enabled);

// `set` for this process, then the log line of the outcome.
bool apply(bool wanted);

} // namespace LoginItem

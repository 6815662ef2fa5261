#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilPad/appearance/HotKey.h"

#include <QString>
#include <QStringView>

#include <functional>

// The two global shortcuts registered from their settings text, with the log lines and status
// messages the user sees; the application delegate only wires it. On X11 the keys are grabbed
// (HotKey); on Wayland the desktop portal binds them where it can, and where nothing works the
// status line says once where the README tells how to set them up.
//
//   GlobalShortcuts::registerShortcuts(settings, [this] { toggleFromHotKey(); },
//                                      [this] { openQuickNote(); },
//                                      [this](const QString& text) { showStatus(text); });
namespace GlobalShortcuts {

using StatusSink = std::function<void(const QString& text)>;

inline constexpr QStringView waylandHelp =
    u"Global shortcuts need the desktop's own settings on Wayland: see “Global shortcuts on "
    u"Wayland” in the README";

// One slot from its text: blank text empties the slot silently, text that does not parse
// empties it with "Shortcut <text> is not valid", a combo the system refuses leaves it empty
// with "Shortcut <text> is in use". Returns whether the shortcut is registered.
bool registerShortcut(const QString& text, HotKey::Slot slot, std::function<void()> action,
                      const StatusSink& showStatus);

// Both slots from the settings: showHide with `globalShortcut` and `toggle`, newSheet with
// `newSheetShortcut` and `quickNote`. Call it at launch, when either text changes, and when
// recording a shortcut ends. Our entries in GNOME's keyboard settings, if the user had them
// added, are brought in step too (a status message says so when they change). The messages of
// one call come as one status message, joined with "; ", so that none replaces another.
void registerShortcuts(const Settings& settings, std::function<void()> toggle,
                       std::function<void()> quickNote, const StatusSink& showStatus);

// Lets go of both shortcuts, as while the settings window records a new one.
void unregisterAll();

} // namespace GlobalShortcuts

#pragma once

#include <QVariantMap>

class QWindow;

// The proof of a user's action that lets a second launch raise the running instance's window:
// Wayland's xdg-activation token (XDG_ACTIVATION_TOKEN) and X11's startup notification id
// (DESKTOP_STARTUP_ID), carried in org.freedesktop.Application's platform_data.
namespace ActivationToken {

inline constexpr QLatin1StringView activationTokenKey{"activation-token"};
inline constexpr QLatin1StringView desktopStartupIdKey{"desktop-startup-id"};

// The launching process's tokens, each only when its variable is set and not empty. Read it
// before a QGuiApplication exists: the X11 platform takes DESKTOP_STARTUP_ID out of the
// environment when it connects.
[[nodiscard]] QVariantMap fromEnvironment();

// Hands the tokens in `platformData` to the platform, to be called just before `window` is shown
// and activated. Wayland: the token goes into XDG_ACTIVATION_TOKEN, which Qt's Wayland plugin
// reads (and clears) at the next QWindow::requestActivate. X11: the startup id goes on the window
// as _NET_STARTUP_ID, which window managers take as the launch's activation time, and the launch
// feedback for that id is ended. Other platforms, or a window without a native handle: nothing.
void apply(const QVariantMap& platformData, QWindow* window);

} // namespace ActivationToken

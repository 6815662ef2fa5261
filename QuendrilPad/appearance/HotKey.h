#pragma once

#include "QuendrilCore/appearance/KeyCombo.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// The two system-wide shortcuts, grabbed on the X server's root window, so they work whichever
// application is in front. A slot holds at most one shortcut; its action runs on the main thread
// (queued, never inside the event filter). Grabs follow keyboard mapping changes: a shortcut
// whose key a new layout lacks stays registered and comes back with a layout that has it. With
// two layouts a key runs the shortcut of the letter it gives in the layout in use.
// Without an X11 connection (a Wayland session without XWayland, the offscreen platform)
// nothing is grabbed and registering says no.
//
//   if (!HotKey::registerHotKey(*combo, HotKey::Slot::showHide, [this] { toggleFromHotKey(); }))
//       status.show(u"Shortcut " + combo->text() + u" is in use");
//
// Call it on the main thread only.
namespace HotKey {

enum class Slot : quint32 { showHide = 1, newSheet = 2 };

// Whether the application talks to an X server, which alone lets it grab keys.
[[nodiscard]] bool isAvailable();

// Unregisters `slot`, then grabs `combo` for it. False when there is no X server, the combo's
// keys are those of the other slot, the key is not on the keyboard, or another client holds
// any of the grabs (which are then all undone); the slot stays empty then.
[[nodiscard]] bool registerHotKey(const KeyCombo& combo, Slot slot, std::function<void()> handler);
// Releases the slot's grabs at once; nothing when the slot is empty.
void unregister(Slot slot);
void unregisterAll();

// The combo a slot holds, if any.
[[nodiscard]] std::optional<KeyCombo> registered(Slot slot);

// A shortcut's press grabs the whole keyboard for the application until its key comes up, and
// the grab's end gives the keyboard back to the window that had it before, undoing a window's
// activation made meanwhile. Any client's key grab does the same to a window of ours that has the
// keyboard, which Qt calls inactive while the grab lasts. `call` runs once the key of a shortcut
// just pressed is up, and a grab that took the keyboard from a window of ours has ended or the
// focus has moved on (queued; at once when neither is under way).
void whenKeyboardFree(std::function<void()> call);
// Whether neither is under way now, so that whenKeyboardFree would not wait.
[[nodiscard]] bool isKeyboardFree();
// Starts following other clients' grabs for whenKeyboardFree, as registering a shortcut does;
// for a window that waits for the keyboard with no shortcut registered.
void followKeyboardGrabs();

// The X keysym of a designed key code (XK_s for 1, XK_F12 for 111), if it is one of the keys.
[[nodiscard]] std::optional<quint32> keysym(quint32 keyCode);

// The keysym the key of X keycode `keycode` gives without modifiers (XK_8 for the key that
// gives "(" with Shift in a German layout), in the keyboard map the grabs follow. Empty without
// an X server, or when the key gives nothing.
[[nodiscard]] std::optional<quint32> unshiftedKeysym(quint32 keycode);

} // namespace HotKey

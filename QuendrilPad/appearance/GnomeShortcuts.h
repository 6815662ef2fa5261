#pragma once

#include "QuendrilCore/appearance/KeyCombo.h"
#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilPad/appearance/HotKey.h"

#include <QString>

#include <vector>

// The two shortcuts as GNOME custom keybindings (the media-keys plugin's list of relocatable
// custom-keybinding settings), for a Wayland session where nothing else works: the desktop runs
// "<executable> --toggle" or "<executable> --quick-note", which reach the running instance.
// Our entries are known by their name and command, so installing again updates them in place; a
// binding the user made is never changed, even one that runs our command, and one on the same
// keys keeps them.
//
//   const GnomeShortcuts::Report report = GnomeShortcuts::install(settings, executable);
//   status.show(GnomeShortcuts::message(report));
namespace GnomeShortcuts {

enum class Outcome {
    added,
    updated,
    unchanged,
    removed,  // the setting is empty, and our entry went
    none,     // the setting is empty, and there was no entry
    notValid, // the setting does not parse; our entry, if any, is left
    taken,    // another binding has these keys; ours was not added or changed
};

struct SlotReport {
    HotKey::Slot slot;
    QString text; // the setting's shortcut text
    Outcome outcome;
    QString takenBy; // taken: the other binding's name

    bool operator==(const SlotReport&) const = default;
};

struct Report {
    bool available = false; // GNOME's schema is installed
    std::vector<SlotReport> outcomes;
};

// Whether the media-keys schema is installed, without which nothing can be bound.
[[nodiscard]] bool isAvailable();

// A combo as a GNOME accelerator: "<Control><Alt>s", "<Control><Alt><Shift><Super>F5".
[[nodiscard]] QString accelerator(const KeyCombo& combo);

// The command the desktop runs for a slot: "/usr/bin/quendril-pad --toggle", the program
// quoted for the shell when it needs to be.
[[nodiscard]] QString command(const QString& executable, HotKey::Slot slot);

// Adds, updates or removes our two entries to match `settings`, and waits until they are
// written.
[[nodiscard]] Report install(const Settings& settings, const QString& executable);

// Whether the desktop already runs one of our commands on some keys, through our entry or one the
// user made.
[[nodiscard]] bool hasBindings(const QString& executable);

// Whether an entry we wrote is there: the user had them added, so they follow later changes.
[[nodiscard]] bool hasEntries(const QString& executable);

// One sentence for the status line about what `install` did.
[[nodiscard]] QString message(const Report& report);

} // namespace GnomeShortcuts

#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/encryption/SheetEncryption.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the settings window needs from the application: the settings in force and the three steps
// of a change (take in the file, apply, then write), and the few facts the window shows beside
// them. The
// application delegate's side is DelegateSettingsClient; tests drive the window with a fake.
class SettingsWindowClient {
public:
    virtual ~SettingsWindowClient() = default;

    [[nodiscard]] virtual const Settings& settings() const = 0;
    // Brings the settings in force up to an edit by hand of the file not seen yet, so that a
    // change built on them keeps that edit.
    virtual void takeInSettingsFile() = 0;
    virtual void apply(const Settings& settings) = 0;
    virtual void writeSettings() = 0;

    // The available theme names in the theme manager's order, and the name of the current one.
    [[nodiscard]] virtual QStringList themeNames() const = 0;
    [[nodiscard]] virtual QString currentThemeName() const = 0;
    // The current theme resolved for the desktop's light or dark, for the window's own colours.
    [[nodiscard]] virtual Theme look() const = 0;

    // The notes folder the sheet store uses now.
    [[nodiscard]] virtual QString notesFolder() const = 0;
    [[nodiscard]] virtual const SheetEncryption& encryption() const = 0;
    [[nodiscard]] virtual std::optional<QString> keyProblem() const = 0;
    // The key comes from a test run's throwaway file rather than the keyring.
    [[nodiscard]] virtual bool isThrowawayKey() const = 0;
    [[nodiscard]] virtual bool hasUpdater() const = 0;

    virtual void openSettingsFile() = 0;
    // Global shortcuts let go while a shortcut is recorded, and registered again after.
    virtual void suspendShortcuts() = 0;
    virtual void resumeShortcuts() = 0;

    // GNOME's own keyboard shortcuts, the one way to global shortcuts in its Wayland session:
    // whether the window offers to add ours there, and doing it (one sentence on the outcome).
    [[nodiscard]] virtual bool offersGnomeShortcuts() const = 0;
    virtual QString addGnomeShortcuts() = 0;
};

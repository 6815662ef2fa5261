/*
 * Declares the settings window's client for one application delegate. It holds the delegate by
 * reference and overrides the window client's operations to work through it.
 */
#pragma once

#include "QuendrilPad/appearance/SettingsWindowClient.h"

class AppDelegate;

// The settings window's view of the application delegate.
class DelegateSettingsClient : public SettingsWindowClient {
public:
    // Explicit, so a delegate never turns into a client by implicit conversion.
    explicit DelegateSettingsClient(AppDelegate& app)
        : m_app(app)
    {
    }

    [[nodiscard]] const Settings& settings() const override;
    void takeInSettingsFile() override;
    void apply(const Settings& settings) override;
    void writeSettings() override;
    [[nodiscard]] QStringList themeNames() const override;
    [[nodiscard]] QString currentThemeName() const override;
    [[nodiscard]] Theme look() const override;
    [[nodiscard]] QString notesFolder() const override;
    [[nodiscard]] const SheetEncryption& encryption() const override;
    [[nodiscard]] std::optional<QString> keyProblem() const override;
    [[nodiscard]] bool isThrowawayKey() const override;
    [[nodiscard]] bool hasUpdater() const override;
    void openSettingsFile() override;
    void suspendShortcuts() override;
    void resumeShortcuts() override;
    [[nodiscard]] bool offersGnomeShortcuts() const override;
    QString addGnomeShortcuts() override;

private:
    // Held by reference, so the delegate must outlive this client; the client does not own it.
    AppDelegate& m_app;
};

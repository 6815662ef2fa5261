/*
 * Answers the settings window by forwarding its questions and requests to the application
 * delegate. The delegate holds the settings, the theme manager, the key state and the updater.
 * Only `isThrowawayKey` and the GNOME checks look elsewhere: at the environment through
 * `AppPaths`, and at the platform name. Suspending and resuming shortcuts does nothing during a
 * self-check.
 */
#include "QuendrilPad/shell/DelegateSettingsClient.h"

#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/appearance/GlobalShortcuts.h"
#include "QuendrilPad/appearance/GnomeShortcuts.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/shell/AppDelegate.h"
#include "QuendrilPad/shell/AppPaths.h"

#include <QCoreApplication>
#include <QGuiApplication>

const Settings& DelegateSettingsClient::settings() const
{
    return m_app.settings();
}

void DelegateSettingsClient::takeInSettingsFile()
{
    m_app.takeInSettingsFile();
}

void DelegateSettingsClient::apply(const Settings& settings)
{
    m_app.apply(settings);
}

void DelegateSettingsClient::writeSettings()
{
    m_app.writeSettings();
}

QStringList DelegateSettingsClient::themeNames() const
{
    QStringList names;
    // Names come in the order the theme manager lists its available themes.
    for (const Theme& theme : m_app.themeManager().available().themes)
        names << theme.name;
    return names;
}

QString DelegateSettingsClient::currentThemeName() const
{
    return m_app.themeManager().current().name;
}

Theme DelegateSettingsClient::look() const
{
    // The current theme, resolved for the delegate's present dark or light appearance.
    return m_app.themeManager().current().resolved(m_app.isDarkMode() ? Theme::Appearance::dark
                                                                      : Theme::Appearance::light);
}

QString DelegateSettingsClient::notesFolder() const
{
    return m_app.notesFolder();
}

const SheetEncryption& DelegateSettingsClient::encryption() const
{
    return m_app.encryption();
}

std::optional<QString> DelegateSettingsClient::keyProblem() const
{
    return m_app.keyProblem();
}

bool DelegateSettingsClient::isThrowawayKey() const
{
    // Decided afresh from the environment: true only when both overrides are set and the notes
    // override is not a real notes folder.
    return AppPaths::keySource().kind == AppPaths::KeySource::Kind::devFile;
}

bool DelegateSettingsClient::hasUpdater() const
{
    return m_app.updater() != nullptr;
}

void DelegateSettingsClient::openSettingsFile()
{
    m_app.openSettingsFile();
}

void DelegateSettingsClient::suspendShortcuts()
{
    if (!m_app.isSelfCheck)
        GlobalShortcuts::unregisterAll();
}

void DelegateSettingsClient::resumeShortcuts()
{
    if (m_app.isSelfCheck)
        return;
    AppDelegate* app = &m_app;
    // Registers the global shortcuts from the current settings, with callbacks that toggle the
    // window and open a quick note. A third callback shows a text on the status line, but only
    // while a window controller exists. Each callback holds a plain pointer to the delegate.
    GlobalShortcuts::registerShortcuts(
        m_app.settings(), [app] { app->toggleFromHotKey(); }, [app] { app->openQuickNote(); },
        [app](const QString& text) {
            if (app->windowController())
                app->windowController()->statusLine().show(text);
        });
}

bool DelegateSettingsClient::offersGnomeShortcuts() const
{
    // Only GNOME's Wayland session needs its own keybindings; elsewhere keys are grabbed.
    return QGuiApplication::platformName().startsWith(u"wayland") && GnomeShortcuts::isAvailable();
}

QString DelegateSettingsClient::addGnomeShortcuts()
{
    // Installs the GNOME keybindings for the current settings with the path of the running
    // executable, and turns the outcome into a message for the window.
    return GnomeShortcuts::message(
        GnomeShortcuts::install(m_app.settings(), QCoreApplication::applicationFilePath()));
}

#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/encryption/SheetEncryption.h"
#include "QuendrilCore/sheets/SheetFile.h"
#include "QuendrilPad/appearance/ThemeManager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LiveSettings;
class MainMenu;
class MainWindowController;
class NotebookLoader;
class QMenuBar;
class QSessionManager;
class QuickNoteController;
class Tab;
class QuitAlert;
class SleepWatcher;
class SystemAppearance;
class UnixSignals;
class TrayIcon;
class SearchIndex;
class SearchPanelController;
class SettingsWindowController;
class SheetStore;
class TabsController;
class Updater;

// The one place where the subsystems are made and wired: it runs the launch, owns the long-lived
// objects, writes state.json, follows activation, sleep and wake, carries the application's menu
// commands, keeps settings.json live, follows the desktop's light or dark appearance, and quits
// without losing text. Main thread only; one per process.
//
//   AppDelegate app;
//   app.applicationDidFinishLaunching();
//   return QApplication::exec();
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr int oldTabsInterval = 1800 * 1000;
    static inline const QString settingsNotValidAtLaunch =
        QStringLiteral("Settings file is not valid. Using the defaults.");
    static inline const QString settingsNotValid = QStringLiteral("Settings file is not valid");
    static inline const QString settingsApplied = QStringLiteral("Settings applied");

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence, in order; everything it makes lives until the process ends.
    void applicationDidFinishLaunching();
    // Saves everything and asks whether quitting may go on (the alert when a save failed).
    bool applicationShouldTerminate();
    // The last saves before the process ends, and a staged update swapped in.
    void applicationWillTerminate();
    // What Quit in the menu does: both of the above, then the event loop ends.
    void quit();
    // SIGTERM, SIGINT or SIGHUP: saves like Quit, without an alert. While a save fails the text
    // stays in the retry and the process goes on; a signal again, a while later and while the
    // same failure lasts, quits anyway.
    void quitFromSignal(int signal);
    // Whether the last saves before the process ends have run.
    bool hasTerminated() const { return m_terminated; }

    void applicationDidResignActive();
    void willSleep();
    void didWake();
    void oldTabsTimerFired();

    void saveState();
    void apply(const Settings& settings);
    void writeSettings();
    // Applies an edit by hand of settings.json not seen yet, as the watcher would: a change made
    // in the application builds on it, so that writing the change does not erase it.
    void takeInSettingsFile();
    [[nodiscard]] bool isDarkMode() const;
    void appearanceChanged();
    void reportBrokenThemes();

    // A second launch asked for the window (org.freedesktop.Application's Activate).
    void reopen(const QVariantMap& platformData);
    // An action of org.freedesktop.Application: "toggle", "new-sheet", "quick-note", and
    // "new-text" (text piped to `--new`, and whether it goes to the quick note). False when the
    // text was refused: once a quit is under way (its alert open, or its last saves run) a new tab
    // might never be saved, so the sender keeps the text and writes the sheet itself.
    bool runAction(const QString& name, const QVariantList& parameters,
                   const QVariantMap& platformData);
    void bringToFront();
    void toggleFromHotKey();
    // The quick note, over whatever application is in front, with the keyboard.
    // `platformData`: the tokens of the launch that asked for it (a desktop's shortcut running
    // `--quick-note`).
    void openQuickNote(const QVariantMap& platformData = {});
    // Earlier versions of a tab's sheet; with `theirs`, beside another program's version.
    void showEarlierVersions(const Tab& tab, const std::optional<SheetFile>& theirs = {});
    void showEarlierVersionsOfFrontTab();
    // Hides every window of the application; it goes on running.
    void hide();

    // Menu commands of the application.
    void openSettings();
    void openSettingsFile();
    void toggleLineNumbers();
    void toggleWordWrap();
    void biggerText();
    void smallerText();
    void selectTheme(const QString& name);
    void checkForUpdates();
    void restartToUpdate();
    void showAbout();

    [[nodiscard]] const Settings& settings() const { return m_settings; }
    [[nodiscard]] const SheetEncryption& encryption() const { return m_encryption; }
    [[nodiscard]] const std::optional<QString>& keyProblem() const { return m_keyProblem; }
    [[nodiscard]] ThemeManager& themeManager() { return m_themeManager; }
    [[nodiscard]] const std::shared_ptr<SheetStore>& store() const { return m_store; }
    [[nodiscard]] const std::shared_ptr<SearchIndex>& index() const { return m_index; }
    [[nodiscard]] TabsController* tabs() const { return m_tabs; }
    [[nodiscard]] MainWindowController* windowController() const { return m_windowController; }
    [[nodiscard]] SearchPanelController* searchPanel() const { return m_searchPanel; }
    [[nodiscard]] NotebookLoader* loader() const { return m_loader.get(); }
    [[nodiscard]] Updater* updater() const { return m_updater; }
    [[nodiscard]] MainMenu* mainMenu() const { return m_mainMenu; }
    [[nodiscard]] QuickNoteController* quickNote() const { return m_quickNote; }
    [[nodiscard]] const QString& notesFolder() const { return m_notesFolder; }

    // Replaces the desktop's appearance; only the self-check sets it.
    std::optional<bool> forcedDarkMode;
    bool isSelfCheck = false;
    std::function<void()> onLaunched;
    std::function<void()> onPlainSheetsEncrypted;
    // Runs when quitting has saved the text and the state and installed a staged update: from
    // then on, another launch starts an instance of its own, which reads what this one left.
    std::function<void()> onSavedForQuit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `promised`: the request waited for the launch and its sender already reported it done.
    bool performAction(const QString& name, const QVariantList& parameters,
                       const QVariantMap& platformData, bool promised);
    void startLoaderOnce();
    void registerShortcuts();
    void applyLoginItem();
    void resetHistory();
    void resolveKey(const QString& folder);
    void startLoader();
    void encryptPlainSheets();
    void startUpdater();
    void watchSettings();
    void settingsFileChanged(const Result<Settings, SettingsError>& read);
    // The menus' changes of a setting: on top of the file as it is now, applied, then written.
    void changeSettings(const std::function<void(Settings&)>& edit);
    void changeNotesFolder();
    void applyLook();
    void showStatus(const QString& text);
    void showTrayIcon();
    void commitData(QSessionManager& manager);
    void startLoaderAfterFirstPaint();
    [[nodiscard]] Theme resolvedTheme() const;
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] QString stateURL() const;

    Settings m_settings;
    std::shared_ptr<SheetStore> m_store;
    SheetEncryption m_encryption;
    std::optional<QString> m_keyProblem;
    std::shared_ptr<SearchIndex> m_index;
    TabsController* m_tabs = nullptr;
    SearchPanelController* m_searchPanel = nullptr;
    MainWindowController* m_windowController = nullptr;
    MainMenu* m_mainMenu = nullptr;
    QuickNoteController* m_quickNote = nullptr;
    std::unique_ptr<NotebookLoader> m_loader;
    ThemeManager m_themeManager;
    std::unique_ptr<LiveSettings> m_liveSettings;
    Updater* m_updater = nullptr;
    TrayIcon* m_trayIcon = nullptr;
    std::unique_ptr<UnixSignals> m_signals;
    std::unique_ptr<SleepWatcher> m_sleepWatcher;
    SystemAppearance* m_appearance = nullptr;
    QString m_appSupport;
    QString m_notesFolder;
    bool m_restartAfterQuit = false;
    bool m_terminated = false;
    // When a signal was last refused because a save failed.
    std::optional<std::chrono::steady_clock::time_point> m_signalRefusedAt;
    QPointer<QWidget> m_firstPaintViewport;
    std::unique_ptr<QuitAlert> m_quitAlert;
    // What other launches asked for while this one was still starting (the keyring's unlock
    // prompt runs an event loop): done once the window is up, never dropped.
    bool m_launched = false;
    QList<std::function<void()>> m_beforeLaunch;
    QTimer m_oldTabsTimer;
    QPointer<SettingsWindowController> m_settingsWindow;
};

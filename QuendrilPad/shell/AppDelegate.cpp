#include "QuendrilPad/shell/AppDelegate.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/session/AppState.h"
#include "QuendrilCore/session/GeometryText.h"
#include "QuendrilCore/session/TabAging.h"
#include "QuendrilCore/sheets/ConflictCopy.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/base/Perf.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/history/EarlierVersionsWindow.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/session/TabBarView.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/sheets/NotebookLoader.h"
#include "QuendrilPad/addons/AddOnFolder.h"
#include "QuendrilPad/addons/AddOnMenu.h"
#include "QuendrilPad/appearance/GlobalShortcuts.h"
#include "QuendrilPad/appearance/HotKey.h"
#include "QuendrilPad/appearance/LoginItem.h"
#include "QuendrilPad/appearance/SettingsWindowController.h"
#include "QuendrilPad/appearance/SystemAppearance.h"
#include "QuendrilPad/shell/ActivationToken.h"
#include "QuendrilPad/shell/AppPaths.h"
#include "QuendrilPad/shell/DelegateSettingsClient.h"
#include "QuendrilPad/shell/SleepWatcher.h"
#include "QuendrilPad/shell/UnixSignals.h"
#include "QuendrilPad/shell/LiveSettings.h"
#include "QuendrilPad/shell/MainMenu.h"
#include "QuendrilPad/shell/QuitAlert.h"
#include "QuendrilPad/shell/TrayIcon.h"
#include "QuendrilPad/shell/LaunchKey.h"
#include "QuendrilPad/updates/AppSwap.h"
#include "QuendrilPad/updates/UpdateConfig.h"
#include "QuendrilPad/updates/Updater.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QTimeZone>
#include <QUrl>

#include <utility>

namespace {

const QString appName = QStringLiteral("Quendril Pad");

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , m_encryption(SheetEncryption::locked())
    , m_index(std::make_shared<SearchIndex>())
    , m_themeManager(AppPaths::appSupport() + QStringLiteral("/Themes"))
    , m_appSupport(AppPaths::appSupport())
{
    m_oldTabsTimer.setInterval(oldTabsInterval);
    connect(&m_oldTabsTimer, &QTimer::timeout, this, &AppDelegate::oldTabsTimerFired);
}

AppDelegate::~AppDelegate()
{
    // The loader's callbacks reach into the tabs; it goes first.
    m_loader.reset();
    // What the event loop's last pass delivered after the quit's saves (keys queued behind the
    // quit, an add-on's output) reached an editor whose autosave will never come.
    if (m_terminated && m_tabs)
        m_tabs->saveAll();
    m_liveSettings.reset();
    delete m_settingsWindow;
    delete m_windowController;
    delete m_searchPanel;
    delete m_tabs;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. The settings.
    m_liveSettings = std::make_unique<LiveSettings>(m_appSupport);
    const LiveSettings::Launch launch = m_liveSettings->readAtLaunch();
    m_settings = launch.settings;

    // 2. The themes, resolved for the desktop's light or dark.
    m_appearance = new SystemAppearance(QDBusConnection::sessionBus(), this);
    m_appearance->start();
    m_themeManager.writeExamples();
    m_themeManager.select(m_settings.theme);

    // 3 to 5. The notes folder, its key and its store.
    m_notesFolder = AppPaths::notesFolder(m_settings);
    resolveKey(m_notesFolder);
    m_store =
        std::make_shared<SheetStore>(m_notesFolder, QTimeZone::systemTimeZone(), m_encryption);
    TabsController::ensureFolder(*m_store);

    // 6 and 7. The tabs, the search panel and the main window.
    const Theme theme = resolvedTheme();
    m_tabs = new TabsController(m_store, m_index, m_settings, theme, this);
    resetHistory();
    m_tabs->onEditorMade = [](TextViewEditor& editor) {
        AddOnMenu::attach(*editor.textView(), AddOnFolder::shared());
    };
    m_searchPanel = new SearchPanelController(m_index, m_store, this);
    m_windowController = new MainWindowController(*m_tabs, *m_searchPanel, this);
    m_windowController->onStateChange = [this] { saveState(); };
    m_windowController->onBiggerText = [this] { biggerText(); };
    m_windowController->onSmallerText = [this] { smallerText(); };
    m_windowController->tabBar().onEarlierVersions = [this](qsizetype index) {
        if (index >= 0 && index < m_tabs->tabs().size())
            showEarlierVersions(*m_tabs->tabs()[index]);
    };
    m_tabs->onKeptBoth = [this](const TabsController::TabPointer& tab, const SheetFile& theirs) {
        StatusLine& status = m_windowController->statusLine();
        status.showWithAction(status.message(), QStringLiteral("Compare"),
                              [this, weak = std::weak_ptr<Tab>(tab), theirs] {
                                  if (const auto tab = weak.lock(); tab && !tab->isFreed())
                                      showEarlierVersions(*tab, theirs);
                              });
    };

    // 8. The quick note.
    m_quickNote = new QuickNoteController(*m_tabs, this);
    m_quickNote->onClose = [this](const auto&) { saveState(); };
    m_quickNote->onOpenInApp = [this](const auto&) {
        m_windowController->closeOverlays();
        bringToFront();
    };
    m_tabs->onQuickNoteWanted = [this] { m_quickNote->openInApp(); };

    // 9. The menu.
    m_mainMenu = new MainMenu(*this);
    m_windowController->setMenuBar(m_mainMenu->build());

    // 10 to 12. The state of the last run.
    const AppState saved = AppState::load(stateURL()).value_or(AppState{});
    // Asked of the store, which turns a path back into its bytes: Qt's own file look-up misses
    // every file whose name is not UTF-8. A path that names no sheet (state.json edited by hand
    // or by another program) is not opened: a tab's file is written and sealed.
    const auto isSheet = [this](const QString& path) {
        return QDir::isAbsolutePath(path) &&
               SheetStore::isSheetName(
                   FilePath::toBytes(path.sliced(path.lastIndexOf(u'/') + 1))) &&
               m_store->stamp(path).has_value();
    };
    const AppState state = saved.restored(
        isSheet, TabAging::day(QDateTime::currentDateTime(), QTimeZone::systemTimeZone()));
    if (state.windowFrame)
        m_windowController->restoreFrame(*state.windowFrame);
    m_tabs->restore(state);
    m_tabs->closeOldTabs();
    // 13.
    if (state.quickNoteSize)
        m_quickNote->restoreSize(*state.quickNoteSize);

    // 14. Show it.
    applyLook();
    m_windowController->refresh();
    QWidget* window = m_windowController->window();
    window->show();
    window->raise();
    window->activateWindow();
    m_windowController->focusEditor();

    // 15 to 17. What the user must know.
    if (launch.invalid)
        showStatus(settingsNotValidAtLaunch);
    if (m_keyProblem)
        m_windowController->showKeyProblem(*m_keyProblem);
    reportBrokenThemes();

    // 18. The index fills in the background once the window has been drawn.
    startLoaderAfterFirstPaint();

    // 19.
    if (!isSelfCheck) {
        registerShortcuts();
        applyLoginItem();
        watchSettings();
    }

    // 20 to 24.
    Log::write(LogCategory::app, u"launched: notes folder " + m_notesFolder);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    applicationDidResignActive();
            });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitData);
    m_signals = std::make_unique<UnixSignals>();
    m_signals->onSignal = [this](int signal) { quitFromSignal(signal); };
    m_sleepWatcher = std::make_unique<SleepWatcher>();
    m_sleepWatcher->onWillSleep = [this] { willSleep(); };
    m_sleepWatcher->onDidWake = [this] { didWake(); };
    m_sleepWatcher->start();
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_terminated)
            applicationWillTerminate();
    });
    m_oldTabsTimer.start();
    m_appearance->onChange = [this] { appearanceChanged(); };
    startUpdater();
    showTrayIcon();

    m_launched = true;
    for (const auto& request : std::exchange(m_beforeLaunch, {}))
        request();
    if (onLaunched)
        onLaunched();
}

void AppDelegate::resolveKey(const QString& folder)
{
    const LaunchKey::Outcome key = LaunchKey::resolve(folder);
    m_encryption = key.encryption;
    m_keyProblem = key.problem;
}

void AppDelegate::startLoaderAfterFirstPaint()
{
    // The first paint comes from the event loop once the window is exposed; loading after it
    // cannot delay it. A window never drawn (hidden at once) still gets its index shortly.
    QTimer::singleShot(1000, this, &AppDelegate::startLoaderOnce);
    TextViewEditor* editor = m_tabs->activeEditor();
    if (!editor)
        return;
    m_firstPaintViewport = editor->textView()->viewport();
    m_firstPaintViewport->installEventFilter(this);
}

void AppDelegate::startLoaderOnce()
{
    if (m_firstPaintViewport)
        m_firstPaintViewport->removeEventFilter(this);
    m_firstPaintViewport = nullptr;
    if (!m_loader)
        startLoader();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_firstPaintViewport && event->type() == QEvent::Paint)
        QTimer::singleShot(0, this, &AppDelegate::startLoaderOnce);
    return false;
}

void AppDelegate::startLoader()
{
    if (m_loader)
        m_loader->stopWatching();
    m_loader = std::make_unique<NotebookLoader>(m_store, m_index);
    NotebookLoader* loader = m_loader.get();
    m_searchPanel->isLoading = [this, loader] {
        return m_loader.get() == loader && loader->loading();
    };
    m_loader->start(
        [this](const QString& url) {
            if (m_tabs)
                m_tabs->fileChanged(url);
        },
        [this](qsizetype) {
            if (m_searchPanel && m_searchPanel->isShown())
                m_searchPanel->runSearch();
            encryptPlainSheets();
        });
    m_tabs->checkOpenFiles();
}

void AppDelegate::encryptPlainSheets()
{
    if (!m_store->encryption().isOn() || !m_loader)
        return;
    QSet<QString> open;
    for (const auto& tab : m_tabs->tabs()) {
        if (const auto& file = tab->document().file())
            open.insert(TabsController::standardized(file->url));
    }
    const QPointer<AppDelegate> self(this);
    const std::shared_ptr<SheetStore> store = m_store;
    m_loader->encryptPlainSheets(open, [self, store](int count) {
        if (!self || !self->m_tabs)
            return;
        int total = count;
        // The open sheets the load passed over; a tab kept from the folder before is sealed only
        // when its text is next saved.
        for (const auto& tab : self->m_tabs->tabs()) {
            const auto& file = tab->document().file();
            if (file && NotebookIndexing::indexedURL(*store, file->url) &&
                store->encryptIfPlain(file->url).value_or(false))
                ++total;
        }
        if (total > 0)
            Log::write(LogCategory::app, QStringLiteral("encrypted %1 plain sheets").arg(total));
        if (self->onPlainSheetsEncrypted)
            self->onPlainSheetsEncrypted();
    });
}

QString AppDelegate::stateURL() const
{
    return m_appSupport + QStringLiteral("/state.json");
}

void AppDelegate::saveState()
{
    if (!m_tabs || !m_windowController || m_store->encryption().isLocked())
        return;
    AppState state = m_tabs->currentState(m_windowController->windowFrameString());
    state.quickNoteSize = m_quickNote ? m_quickNote->stateSizeText() : std::nullopt;
    QDir().mkpath(m_appSupport);
    (void)state.save(stateURL());
}

bool AppDelegate::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AppDelegate::applicationDidResignActive()
{
    if (!m_tabs)
        return;
    m_tabs->saveAll();
    m_tabs->closeOldTabs();
    saveState();
}

void AppDelegate::willSleep()
{
    if (!m_tabs)
        return;
    m_tabs->saveAll();
    saveState();
}

void AppDelegate::didWake()
{
    oldTabsTimerFired();
}

void AppDelegate::oldTabsTimerFired()
{
    if (!m_tabs || isActive())
        return;
    if (m_tabs->closeOldTabs() > 0)
        saveState();
}

bool AppDelegate::applicationShouldTerminate()
{
    if (!m_tabs)
        return true;
    if (m_quickNote)
        m_quickNote->finish(QuickNoteController::InFront::no);
    m_tabs->saveAll();
    saveState();
    if (!m_tabs->isRetryingSaves() || isSelfCheck)
        return true;
    // Asked again while the alert is open (the tray's Quit, a logout): the open alert answers.
    if (m_quitAlert)
        return false;
    m_quitAlert = std::make_unique<QuitAlert>(m_windowController->window());
    const bool quitAnyway = m_quitAlert->ask();
    m_quitAlert.reset();
    return quitAnyway;
}

void AppDelegate::applicationWillTerminate()
{
    m_terminated = true;
    if (m_tabs) {
        m_tabs->saveAll();
        saveState();
        if (m_tabs->isRetryingSaves())
            Log::write(LogCategory::app, LogLevel::error,
                       QStringLiteral("quit: some text could not be saved"));
    }
    if (m_updater) {
        const bool installed = m_updater->installStaged();
        if (m_restartAfterQuit)
            AppSwap::relaunchAfterExit(m_updater->config().appURL);
        (void)installed;
    }
    // Only after the install: the next instance's launch clears what an unfinished install left
    // beside the app, and must not meet this one's install under way.
    if (onSavedForQuit)
        onSavedForQuit();
}

void AppDelegate::quit()
{
    if (m_terminated || !applicationShouldTerminate())
        return;
    applicationWillTerminate();
    QCoreApplication::quit();
}

void AppDelegate::quitFromSignal(int signal)
{
    // A signal has no one to answer an alert. Everything is saved; when a save fails the text
    // stays in the retry and the process stays, unless the signal comes again.
    if (m_terminated)
        return;
    if (m_quitAlert)
        m_quitAlert->dismiss();
    if (m_quickNote)
        m_quickNote->finish(QuickNoteController::InFront::no);
    if (m_tabs) {
        m_tabs->saveAll();
        saveState();
        if (const auto failingSince = m_tabs->failingSince()) {
            const auto now = std::chrono::steady_clock::now();
            // A logout sends SIGTERM and SIGHUP at once: one request. Only a signal that comes a
            // while after the refusal, while that failure lasts, is someone asking again.
            if (!m_signalRefusedAt || *m_signalRefusedAt < *failingSince) {
                m_signalRefusedAt = now;
                Log::write(LogCategory::app, LogLevel::error,
                           QStringLiteral("signal %1: some text could not be saved; still "
                                          "running, saving again every 5 seconds; the signal "
                                          "again, 2 seconds or more from now, quits")
                               .arg(signal));
                return;
            }
            if (now - *m_signalRefusedAt < std::chrono::seconds(2))
                return;
        }
    }
    applicationWillTerminate();
    QCoreApplication::quit();
}

void AppDelegate::commitData(QSessionManager& manager)
{
    // The desktop's logout: the same as Quit; the alert only when the session lets us ask.
    if (!m_tabs)
        return;
    if (m_quickNote)
        m_quickNote->finish(QuickNoteController::InFront::no);
    m_tabs->saveAll();
    saveState();
    if (!m_tabs->isRetryingSaves())
        return;
    Log::write(
        LogCategory::app, LogLevel::error,
        QStringLiteral("logout: some text could not be saved; saving again every 5 seconds"));
    if (manager.allowsInteraction() && !applicationShouldTerminate()) {
        manager.release();
        manager.cancel();
    }
}

void AppDelegate::reopen(const QVariantMap& platformData)
{
    if (!m_launched) {
        m_beforeLaunch.append([this, platformData] { reopen(platformData); });
        return;
    }
    if (!m_windowController)
        return;
    QWidget* window = m_windowController->window();
    window->show();
    ActivationToken::apply(platformData, window->windowHandle());
    bringToFront();
}

bool AppDelegate::runAction(const QString& name, const QVariantList& parameters,
                            const QVariantMap& platformData)
{
    return performAction(name, parameters, platformData, false);
}

bool AppDelegate::performAction(const QString& name, const QVariantList& parameters,
                                const QVariantMap& platformData, bool promised)
{
    if (!m_launched) {
        // The sender has been told the text is taken: once the launch is done a tab holds it,
        // even where the keyring left the sheets locked, as it holds what the user types then.
        m_beforeLaunch.append([this, name, parameters, platformData] {
            performAction(name, parameters, platformData, true);
        });
        return true;
    }
    const bool isText = name == u"new-text" && !parameters.isEmpty();
    // The quit's alert may end in quitting with unsaved text, and after the last saves nothing
    // saves a new tab: text taken then could be lost while its sender reports it opened. Nor
    // can a tab be saved while the sheets are locked; the sender then says so itself.
    if (isText && (m_terminated || m_quitAlert || !m_windowController ||
                   (!promised && m_store && m_store->encryption().isLocked())))
        return false;
    if (!m_windowController)
        return true;
    if (name == u"toggle") {
        ActivationToken::apply(platformData, m_windowController->window()->windowHandle());
        toggleFromHotKey();
    } else if (name == u"quick-note") {
        openQuickNote(platformData);
    } else if (isText) {
        // Piped into `quendril-pad --new`: a new sheet in front, or the quick note, holding it.
        const QString text = parameters.value(0).toString();
        if (parameters.value(1).toBool()) {
            openQuickNote(platformData);
            if (!m_quickNote->tab())
                return false;
            m_quickNote->tab()->editor().textView()->insertPlain(text);
            return true;
        }
        reopen(platformData);
        m_windowController->newSheet();
        TextViewEditor* editor = m_tabs->activeEditor();
        if (!editor)
            return false;
        editor->textView()->insertPlain(text);
    } else if (name == u"new-sheet") {
        reopen(platformData);
        m_windowController->newSheet();
    } else {
        Log::write(LogCategory::app, u"unknown action from another launch: " + name);
    }
    return true;
}

void AppDelegate::bringToFront()
{
    if (!m_windowController)
        return;
    Perf::begin(QStringLiteral("hotkey→draw"));
    if (Perf::enabled()) {
        if (TextViewEditor* editor = m_tabs->activeEditor()) {
            QuendrilTextView* view = editor->textView();
            view->onDraw = [view, previous = view->onDraw] {
                Perf::end(QStringLiteral("hotkey→draw"));
                view->onDraw = previous;
            };
        }
    }
    QWidget* window = m_windowController->window();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    m_windowController->focusFront();
}

void AppDelegate::resetHistory()
{
    // The budget and the key are the history's for its life; a change makes a new one.
    m_tabs->setHistory(std::make_shared<HistoryStore>(m_appSupport + QStringLiteral("/History"),
                                                      QTimeZone::systemTimeZone(), m_encryption,
                                                      qint64(m_settings.historyMaxMB) * 1'000'000));
}

void AppDelegate::showEarlierVersions(const Tab& tab, const std::optional<SheetFile>& theirs)
{
    // A sync tool's conflict copy is compared with the sheet it was copied from.
    std::optional<SheetFile> beside = theirs;
    if (!beside && tab.document().file()) {
        const std::optional<QString> original =
            ConflictCopy::originalPath(tab.document().file()->url);
        if (original && m_store->stamp(*original))
            beside = m_store->sheetFile(*original);
    }
    EarlierVersionsWindow::open(*m_tabs, tab, beside, m_windowController->window());
}

void AppDelegate::showEarlierVersionsOfFrontTab()
{
    if (m_tabs && m_tabs->activeIndex() < m_tabs->tabs().size())
        showEarlierVersions(*m_tabs->tabs()[m_tabs->activeIndex()]);
}

void AppDelegate::openQuickNote(const QVariantMap& platformData)
{
    if (!m_quickNote)
        return;
    if (!platformData.isEmpty()) {
        // The launch's token goes on the panel's own window, which may not exist yet.
        QWidget& panel = m_quickNote->panel();
        panel.winId();
        ActivationToken::apply(platformData, panel.windowHandle());
    }
    // Shown at once; asked for the keyboard once the shortcut's grab has ended.
    m_quickNote->open(QuickNoteController::TakeKeyboard::no);
    // Queued: the delegate may be gone by then (a test ends right after).
    HotKey::whenKeyboardFree([self = QPointer(this)] {
        if (self && self->m_quickNote)
            self->m_quickNote->takeKeyboard();
    });
}

void AppDelegate::applyLoginItem()
{
    // A test run has throwaway folders; the desktop's autostart is the user's own.
    if (AppPaths::keySource().kind == AppPaths::KeySource::Kind::devFile)
        return;
    LoginItem::apply(m_settings.startAtLogin);
}

void AppDelegate::registerShortcuts()
{
    GlobalShortcuts::registerShortcuts(
        m_settings, [this] { toggleFromHotKey(); }, [this] { openQuickNote(); },
        [this](const QString& text) { showStatus(text); });
}

void AppDelegate::toggleFromHotKey()
{
    if (!m_windowController)
        return;
    QWidget* window = m_windowController->window();
    if (isActive() && window->isVisible() && window->isActiveWindow()) {
        hide();
        return;
    }
    bringToFront();
    // An activation made during the shortcut's grab may be undone when the grab ends.
    HotKey::whenKeyboardFree([self = QPointer(this)] {
        QWidget* window =
            self && self->m_windowController ? self->m_windowController->window() : nullptr;
        if (window && window->isVisible() && !window->isActiveWindow()) {
            window->activateWindow();
            self->m_windowController->focusFront();
        }
    });
}

void AppDelegate::hide()
{
    if (m_tabs)
        m_tabs->saveAll();
    saveState();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->inherits("QMenu"))
            window->hide();
    }
}

void AppDelegate::showTrayIcon()
{
    if (isSelfCheck || !TrayIcon::isAvailable())
        return;
    m_trayIcon = new TrayIcon(this);
    m_trayIcon->onToggle = [this] { toggleFromHotKey(); };
    m_trayIcon->onNewSheet = [this] {
        bringToFront();
        m_windowController->newSheet();
    };
    m_trayIcon->onQuit = [this] { quit(); };
}

void AppDelegate::startUpdater()
{
    const std::optional<UpdateConfig> config =
        UpdateConfig::loadForRunningApp(QProcessEnvironment::systemEnvironment());
    if (!config)
        return;
    const QPointer<AppDelegate> self(this);
    m_updater = new Updater(
        *config,
        [self] {
            return self ? self->m_settings.updateAutomatically : Settings{}.updateAutomatically;
        },
        m_appSupport + QStringLiteral("/Updates"), this);
    m_updater->onMessage = [this](const QString& text) { showStatus(text); };
    m_updater->onStagedChange = [this] {
        if (m_mainMenu)
            m_mainMenu->validate();
    };
    m_updater->loadStaged();
    if (!isSelfCheck)
        m_updater->start();
    if (m_mainMenu)
        m_mainMenu->validate();
}

void AppDelegate::checkForUpdates()
{
    if (m_updater)
        m_updater->checkNow(Updater::CheckOrigin::user);
}

void AppDelegate::restartToUpdate()
{
    m_restartAfterQuit = true;
    quit();
    m_restartAfterQuit = false;
}

void AppDelegate::showAbout()
{
    QMessageBox::about(
        m_windowController ? m_windowController->window() : nullptr,
        QStringLiteral("About Quendril Pad"),
        QStringLiteral("<p><b>Quendril Pad %1</b></p><p>Plain-text sheets that save themselves.</p>"
                       "<p>Notes folder: %2</p><p>Free software under the GNU General Public "
                       "License, version 3 or later.</p>")
            .arg(QStringLiteral(QUENDRIL_VERSION), m_notesFolder.toHtmlEscaped()));
}

void AppDelegate::showStatus(const QString& text)
{
    if (m_windowController)
        m_windowController->statusLine().show(text);
}

// Live settings and appearance.

void AppDelegate::watchSettings()
{
    const QPointer<AppDelegate> self(this);
    m_liveSettings->watch([self](const Result<Settings, SettingsError>& read) {
        if (self)
            self->settingsFileChanged(read);
    });
}

void AppDelegate::settingsFileChanged(const Result<Settings, SettingsError>& read)
{
    if (!read) {
        showStatus(settingsNotValid);
        return;
    }
    apply(*read);
    showStatus(settingsApplied);
}

Theme AppDelegate::resolvedTheme() const
{
    return m_themeManager.current().resolved(isDarkMode() ? Theme::Appearance::dark
                                                          : Theme::Appearance::light);
}

void AppDelegate::applyLook()
{
    const Theme theme = resolvedTheme();
    if (m_tabs)
        m_tabs->apply(m_settings, theme);
    if (m_windowController)
        m_windowController->apply(m_settings, theme);
    if (m_quickNote)
        m_quickNote->apply(theme);
    // The settings window takes its colours from the theme as well.
    if (m_settingsWindow)
        m_settingsWindow->refresh(m_settings);
}

void AppDelegate::apply(const Settings& settings)
{
    const Settings old = m_settings;
    m_settings = settings;
    m_themeManager.select(m_settings.theme);
    applyLook();
    if (AppPaths::notesFolder(m_settings) != AppPaths::notesFolder(old))
        changeNotesFolder();
    if (settings.historyMaxMB != old.historyMaxMB)
        resetHistory();
    if (!isSelfCheck) {
        if (settings.globalShortcut != old.globalShortcut ||
            settings.newSheetShortcut != old.newSheetShortcut)
            registerShortcuts();
        if (settings.startAtLogin != old.startAtLogin)
            applyLoginItem();
    }
    if (m_mainMenu)
        m_mainMenu->validate();
    if (m_settingsWindow)
        m_settingsWindow->refresh(m_settings);
}

void AppDelegate::changeNotesFolder()
{
    m_tabs->saveAll();
    m_notesFolder = AppPaths::notesFolder(m_settings);
    m_store =
        std::make_shared<SheetStore>(m_notesFolder, QTimeZone::systemTimeZone(), m_encryption);
    TabsController::ensureFolder(*m_store);
    m_index = std::make_shared<SearchIndex>();
    m_tabs->setStore(m_store, m_index);
    m_searchPanel->setStore(m_index, m_store);
    startLoader();
    Log::write(LogCategory::app, u"notes folder: " + m_notesFolder);
}

void AppDelegate::writeSettings()
{
    m_liveSettings->write(m_settings);
}

void AppDelegate::takeInSettingsFile()
{
    if (const auto read = m_liveSettings->readUnseenEdit())
        settingsFileChanged(*read);
}

void AppDelegate::changeSettings(const std::function<void(Settings&)>& edit)
{
    takeInSettingsFile();
    Settings changed = m_settings;
    edit(changed);
    apply(changed);
    writeSettings();
}

void AppDelegate::openSettings()
{
    if (!m_settingsWindow)
        m_settingsWindow =
            new SettingsWindowController(std::make_unique<DelegateSettingsClient>(*this), this);
    m_settingsWindow->refresh(m_settings);
    QWidget* window = m_settingsWindow->window();
    window->show();
    window->raise();
    if (!isSelfCheck)
        window->activateWindow();
}

void AppDelegate::openSettingsFile()
{
    if (!QFileInfo::exists(m_liveSettings->fileURL()))
        writeSettings();
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_liveSettings->fileURL()));
}

void AppDelegate::toggleLineNumbers()
{
    changeSettings([](Settings& s) { s.lineNumbers = !s.lineNumbers; });
}

void AppDelegate::toggleWordWrap()
{
    changeSettings([](Settings& s) { s.wordWrap = !s.wordWrap; });
}

void AppDelegate::biggerText()
{
    changeSettings([](Settings& s) { s.fontSize = Settings::biggerFontSize(s.fontSize); });
}

void AppDelegate::smallerText()
{
    changeSettings([](Settings& s) { s.fontSize = Settings::smallerFontSize(s.fontSize); });
}

void AppDelegate::selectTheme(const QString& name)
{
    if (name.isEmpty())
        return;
    changeSettings([&](Settings& s) { s.theme = name; });
}

bool AppDelegate::isDarkMode() const
{
    if (forcedDarkMode)
        return *forcedDarkMode;
    return m_appearance ? m_appearance->isDark() : SystemAppearance::isPaletteDark();
}

void AppDelegate::appearanceChanged()
{
    if (m_themeManager.current().hasDarkVariant())
        applyLook();
}

void AppDelegate::reportBrokenThemes()
{
    const QString message = ThemeManager::brokenFilesMessage(m_themeManager.available().broken);
    if (!message.isEmpty())
        showStatus(message);
}

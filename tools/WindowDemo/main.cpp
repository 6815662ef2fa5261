// Opens the main window over a throwaway notes folder, before the application shell does, so
// that the window can be looked at, driven by hand, and photographed by scripts/window-screenshots.
//
//   QUENDRIL_APP_SUPPORT=/tmp/s QUENDRIL_NOTES_FOLDER=/tmp/n quendril-window-demo
//       [--tabs N] [--pin I] [--front I] [--theme Paper|Mariana|Light] [--dark]
//       [--search TEXT] [--width W --height H] [--screenshot out.png]
//       [--quick-note TEXT]   (shows the quick note holding TEXT; the screenshot is of the note)
//       [--settings]          (shows the settings window; the screenshot is of it)

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/session/AppState.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/appearance/SettingsWindowController.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/Tab.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/sheets/NotebookLoader.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The settings window over a record of its own, for looking at it; changes stay in memory.
struct DemoSettingsClient : SettingsWindowClient {
    Settings current;
    Theme theme;
    QString folder;
    // The settings window shows encryption as on, with a freshly made key that is never stored.
    SheetEncryption state = SheetEncryption::on(SheetCipher(*SheetCipher::makeKey()));

    // apply only replaces this in-memory record. writeSettings and the other file hooks do
    // nothing, so no change made in the window reaches disk.
    const Settings& settings() const override { return current; }
    void takeInSettingsFile() override {}
    void apply(const Settings& settings) override { current = settings; }
    void writeSettings() override {}
    // The theme names are offered in the order BuiltInThemes::all gives them.
    QStringList themeNames() const override
    {
        QStringList names;
        for (const Theme& builtIn : BuiltInThemes::all())
            names << builtIn.name;
        return names;
    }
    QString currentThemeName() const override { return theme.name; }
    Theme look() const override { return theme; }
    QString notesFolder() const override { return folder; }
    const SheetEncryption& encryption() const override { return state; }
    // The remaining answers are fixed: no key problem, a key that is kept, an updater present and
    // no GNOME shortcuts. The window therefore always shows the same state.
    std::optional<QString> keyProblem() const override { return std::nullopt; }
    bool isThrowawayKey() const override { return false; }
    bool hasUpdater() const override { return true; }
    void openSettingsFile() override {}
    void suspendShortcuts() override {}
    void resumeShortcuts() override {}
    bool offersGnomeShortcuts() const override { return false; }
    QString addGnomeShortcuts() override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The application keeps running while the main window is hidden, as it is under --quick-note
    // or --settings, and quits only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    // The defaults are six tabs, the Paper theme and a 900 by 700 window.
    parser.addOptions({
        {"tabs", "Open the newest N sheets as tabs.", "N", "6"},
        {"pin", "Pin tab I (from 0).", "I"},
        {"front", "Bring tab I to the front.", "I"},
        {"theme", "Paper, Mariana or Light.", "NAME", "Paper"},
        {"dark", "Use the theme's dark look."},
        {"search", "Open the search panel with this text.", "TEXT"},
        {"width", "Window width.", "W", "900"},
        {"height", "Window height.", "H", "700"},
        {"screenshot", "Save a picture of the window and quit.", "PNG"},
        {"quick-note", "Show the quick note holding this text instead of the window.", "TEXT"},
        {"settings", "Show the settings window instead of the main window."},
    });
    // process deals with --help and unknown options itself and exits before anything is built.
    parser.process(app);

    const QString folder = qEnvironmentVariable("QUENDRIL_NOTES_FOLDER");
    // Both variables must be set even though only the notes folder is read here; either one empty
    // gives exit 2.
    if (folder.isEmpty() || qEnvironmentVariable("QUENDRIL_APP_SUPPORT").isEmpty()) {
        std::fputs("Set QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER to throwaway folders.\n",
                   stderr);
        return 2;
    }

    auto store =
        std::make_shared<SheetStore>(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    Theme theme = BuiltInThemes::paper();
    // Theme names match without regard to case, so --theme mariana picks Mariana. An unknown name
    // leaves Paper.
    for (const Theme& candidate : BuiltInThemes::all()) {
        if (candidate.name.compare(parser.value("theme"), Qt::CaseInsensitive) == 0)
            theme = candidate;
    }
    // The theme is resolved once to its dark or light look, and that resolved value goes to every
    // window below.
    theme =
        theme.resolved(parser.isSet("dark") ? Theme::Appearance::dark : Theme::Appearance::light);
    const Settings settings;

    TabsController tabs(store, index, settings, theme);
    SearchPanelController search(index, store);
    MainWindowController window(tabs, search);
    NotebookLoader loader(store, index);
    // The search panel asks the loader whether loading is still running. The lambda holds the
    // loader by reference, and the loader lives for the whole of main.
    search.isLoading = [&loader] { return loader.loading(); };

    AppState state;
    const auto sheets = store->listSheets();
    // toInt gives 0 for a value that is not a number, and then no tabs open.
    const int wanted = parser.value("tabs").toInt();
    if (sheets) {
        // Only the first N sheets in the order listSheets returns them are taken. With 10 sheets
        // and --tabs 6, indexes 0 to 5 become tabs.
        for (qsizetype i = 0; i < std::min<qsizetype>(wanted, sheets->size()); ++i) {
            TabState tab;
            tab.path = (*sheets)[i].url;
            // The pin is matched by index, so --pin 2 pins the third tab. Without --pin, isSet
            // keeps every tab unpinned, even though toInt of the empty value would be 0.
            tab.pinned = parser.isSet("pin") && parser.value("pin").toInt() == i;
            state.tabs.append(tab);
        }
    }
    // Without --front, or with a value that is not a number, toInt gives 0, and the first tab
    // comes to the front.
    state.activeIndex = parser.value("front").toInt();
    tabs.restore(state);
    window.apply(settings, theme);
    window.refresh();
    window.window()->resize(parser.value("width").toInt(), parser.value("height").toInt());
    QuickNoteController note(tabs);
    note.apply(theme);
    const bool quickNote = parser.isSet("quick-note");
    std::unique_ptr<SettingsWindowController> settingsWindow;
    if (parser.isSet("settings")) {
        // The client is filled in before it is moved into the controller. shown is copied first
        // because client is empty after the move.
        auto client = std::make_unique<DemoSettingsClient>();
        client->current.theme = theme.name;
        client->theme = theme;
        client->folder = folder;
        const Settings shown = client->current;
        settingsWindow = std::make_unique<SettingsWindowController>(std::move(client));
        settingsWindow->refresh(shown);
        settingsWindow->window()->show();
    } else if (quickNote) {
        note.open(QuickNoteController::TakeKeyboard::yes);
        // A literal backslash-n given on the command line becomes a real line break, so
        // --quick-note 'a\nb' types two lines.
        note.tab()->editor().textView()->insertTyping(
            parser.value("quick-note").replace(u"\\n"_qs, u"\n"_qs));
    } else {
        window.window()->show();
        window.focusEditor();
    }

    // Loading starts once the event loop runs, after the windows exist. Each changed file is
    // passed on to the tabs, and the second callback reruns the search only while the panel is
    // shown.
    QTimer::singleShot(0, [&] {
        loader.start([&tabs](const QString& url) { tabs.fileChanged(url); },
                     [&](qsizetype) {
                         if (search.isShown())
                             search.runSearch();
                     });
    });
    if (parser.isSet("search")) {
        // The panel opens 300 ms after start, once the window is up, and then its field receives
        // the text.
        QTimer::singleShot(300, [&] {
            window.searchSheets();
            search.field()->setText(parser.value("search"));
        });
    }
    if (parser.isSet("screenshot")) {
        // After 1.5 s the one window on show is grabbed: the settings window, otherwise the quick
        // note panel, otherwise the main window, matching the branch chosen above.
        QTimer::singleShot(1500, [&] {
            QWidget* shown = settingsWindow ? settingsWindow->window()
                             : quickNote    ? static_cast<QWidget*>(&note.panel())
                                            : window.window();
            shown->grab().save(parser.value("screenshot"));
            QApplication::quit();
        });
    }
    const int status = QApplication::exec();
    // Watching stops after the event loop ends, before any of main's objects are destroyed.
    loader.stopWatching();
    return status;
}

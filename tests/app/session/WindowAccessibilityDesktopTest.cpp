// The windows as a screen reader and a keyboard-only user meet them, on a desktop of its own:
// the accessible tree is read over a real AT-SPI bus with pyatspi, and keys come from the X
// server through xdotool.
#include "QuendrilPad/session/MainWindowController.h"

#include "AtspiClient.h"
#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/appearance/SettingsWindowClient.h"
#include "QuendrilPad/appearance/SettingsWindowController.h"
#include "QuendrilPad/appearance/ShortcutField.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/session/TabBarView.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

QString xdotool(const QStringList& arguments)
{
    // Runs xdotool and returns its trimmed standard output. A non-zero exit or a run over ten
    // seconds fails the test but does not abort it.
    QProcess process;
    process.start(u"xdotool"_qs, arguments);
    // The event loop keeps running meanwhile, so our windows answer the X server.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Keys as the X server sends them to the focused window.
void key(const QString& keys)
{
    // Waits 40 ms between keys; a chord such as ctrl+alt+k counts as one key.
    xdotool({u"key"_qs, u"--delay"_qs, u"40"_qs, keys});
}

// The settings window's view of an application that has nothing to offer beyond the form.
struct PlainSettingsClient : SettingsWindowClient {
    // Holds what apply() stores, so the form reads back the settings it last applied.
    Settings current;
    SheetEncryption state = SheetEncryption::off();

    const Settings& settings() const override { return current; }
    void apply(const Settings& settings) override { current = settings; }
    void takeInSettingsFile() override {}
    void writeSettings() override {}
    QStringList themeNames() const override { return {u"Paper"_qs, u"Mariana"_qs}; }
    QString currentThemeName() const override { return u"Paper"_qs; }
    Theme look() const override { return BuiltInThemes::paper(); }
    QString notesFolder() const override { return u"/tmp/notes"_qs; }
    const SheetEncryption& encryption() const override { return state; }
    std::optional<QString> keyProblem() const override { return std::nullopt; }
    bool isThrowawayKey() const override { return true; }
    bool hasUpdater() const override { return true; }
    void openSettingsFile() override {}
    void suspendShortcuts() override {}
    void resumeShortcuts() override {}
    bool offersGnomeShortcuts() const override { return true; }
    QString addGnomeShortcuts() override { return {}; }
};

// Shows the main window with three sheets and waits until both Qt's accessibility and the editor's
// keyboard focus are in place, so each test starts from the same screen.
class WindowAccessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Read by Qt's bridge when the accessibility bus appears.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // One bus serves every test of the suite and is deleted in TearDownTestSuite.
        bus = new AccessibilityBus;
    }
    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    // Three saved sheets, the first pinned, the main window in front with the second tab.
    void SetUp() override
    {
        f.openSheets({u"first sheet"_qs, u"second sheet"_qs, u"third sheet"_qs});
        f.tabs->togglePin(0);
        f.tabs->select(1);
        window.refresh();
        window.apply(Settings(), BuiltInThemes::mariana());
        window.window()->show();
        window.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
        // Waits up to ten seconds for Qt's accessibility to switch on; before that no tree can be
        // read over the bus.
        ASSERT_EVENTUALLY_WITHIN(QAccessible::isActive(), 10000);
        window.focusEditor();
        // The keyboard tests trace their keys from the front editor, so it must hold the focus.
        ASSERT_EVENTUALLY(QApplication::focusWidget() == f.front().editor().textView());
    }

    TabBarView& bar() { return window.tabBar(); }
    QStringList titles()
    {
        QStringList all;
        // The titles in strip order, as the accessible tree is expected to name the tabs.
        for (const TabBarView::Item& item : bar().items())
            all << item.title;
        return all;
    }

    TabsFixture f;
    // Members are built in declaration order, so f exists before search takes its index and store,
    // and search before window.
    SearchPanelController search{f.index, f.store};
    MainWindowController window{*f.tabs, search};
    static AccessibilityBus* bus;
};

AccessibilityBus* WindowAccessibility::bus = nullptr;

} // namespace

TEST_F(WindowAccessibility, TheTabStripIsAPageTabListOfItsTabs)
{
    // Reads the strip and its tabs as pyatspi sees them, returned as JSON.
    const QJsonObject strip = AtspiClient::ask("tabs").object();
    EXPECT_EQ(strip.value(u"role"_qs).toString(), u"page tab list"_qs);
    const QJsonArray tabs = strip.value(u"tabs"_qs).toArray();
    ASSERT_EQ(tabs.size(), bar().items().size());
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(bar().items()[i].title.toStdString());
        const QJsonObject tab = tabs[i].toObject();
        const QStringList states = tab.value(u"states"_qs).toVariant().toStringList();
        EXPECT_EQ(tab.value(u"role"_qs).toString(), u"page tab"_qs);
        EXPECT_EQ(tab.value(u"name"_qs).toString(), bar().items()[i].title);
        // Only the first tab was pinned in SetUp, so only it carries the pinned description.
        EXPECT_EQ(tab.value(u"description"_qs).toString(), i == 0 ? u"pinned"_qs : QString());
        // Tab 1 was selected in SetUp, so it alone is selected.
        EXPECT_EQ(states.contains(u"selected"_qs), i == 1) << states.join(u' ').toStdString();
        EXPECT_TRUE(states.contains(u"selectable"_qs));
        EXPECT_TRUE(states.contains(u"focusable"_qs));
        // Extents are compared in screen coordinates, from the tab's rectangle rounded out to
        // whole pixels.
        const QRect r = bar().rect(i).toAlignedRect();
        const QPoint at = bar().mapToGlobal(r.topLeft());
        EXPECT_EQ(tab.value(u"extents"_qs).toArray(),
                  (QJsonArray{at.x(), at.y(), r.width(), r.height()}));
    }
}

TEST_F(WindowAccessibility, TabChangesAreToldToAScreenReader)
{
    AtspiClient::Listener listener(
        {u"object:state-changed:selected"_qs, u"object:property-change:accessible-name"_qs,
         u"object:property-change:accessible-description"_qs, u"object:children-changed"_qs,
         u"object:state-changed:focused"_qs});
    // The poke alternates tabs 1 and 2, so each call changes the selection. hears must succeed
    // before the listener's events are trusted.
    ASSERT_TRUE(listener.hears([&](int i) { f.tabs->select(1 + i % 2); }));
    f.tabs->select(1);
    // Tab 1 is front again, and the pause lets late poke events arrive before the first row clears
    // the list.
    QTest::qWait(300);

    using AtspiClient::Listener;
    struct Row {
        const char* name;
        std::function<void()> act;
        std::function<QString()> told;
    };
    // Each row does one thing to the tabs and names the event a screen reader must get for it.
    const Row rows[] = {
        {"a tab selected", [&] { f.tabs->select(2); },
         [&] {
             return Listener::event("object:state-changed:selected", "page tab", titles()[2], 1);
         }},
        {"the tab it replaced", [&] { f.tabs->select(1); },
         [&] {
             // Selecting tab 1 takes the selection off tab 2, so tab 2 is told with detail 0.
             return Listener::event("object:state-changed:selected", "page tab", titles()[2], 0);
         }},
        {"a tab renamed by its text",
         [&] { TabsFixture::selectAllAndType(f.front(), u"renamed"_qs); },
         [&] {
             // A tab is named by its text, so replacing all of it renames the tab.
             return Listener::event("object:property-change:accessible-name", "page tab",
                                    u"renamed"_qs, 0);
         }},
        {"a tab unpinned", [&] { f.tabs->togglePin(0); },
         [&] {
             return Listener::event("object:property-change:accessible-description", "page tab",
                                    titles()[0], 0);
         }},
        {"a new tab", [&] { f.tabs->newSheet(); },
         [&] {
             // The detail is the strip's item count as read when the check runs, after the new tab
             // is in.
             return Listener::event("object:children-changed:add", "page tab list", u"Tabs"_qs,
                                    int(bar().items().size()));
         }},
        {"a tab closed", [&] { f.tabs->close(f.tabs->activeIndex()); },
         [&] {
             return Listener::event("object:children-changed:remove", "page tab list", u"Tabs"_qs,
                                    -1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listener.heard.clear();
        row.act();
        // The bar shows a change only after refresh, and only then can the tree report it.
        window.refresh();
        EXPECT_EVENTUALLY(listener.heard.contains(row.told()))
            << listener.heard.join(u'\n').toStdString();
    }

    // What gained the focus last is what a screen reader reads: the tab under the cursor.
    const auto lastFocused = [&] {
        // Scans from the newest event back for a focus gain, with detail 1.
        for (qsizetype i = listener.heard.size() - 1; i >= 0; --i) {
            if (listener.heard[i].contains(u"\"object:state-changed:focused\""_qs) &&
                listener.heard[i].contains(u"\"detail1\":1"_qs))
                return listener.heard[i];
        }
        return QString();
    };
    // F6 takes the keyboard to the strip and Home moves its cursor to the first tab. Each must
    // focus the page tab at the bar's focus index.
    for (const char* keys : {"F6", "Home"}) {
        SCOPED_TRACE(keys);
        listener.heard.clear();
        key(QString::fromLatin1(keys));
        const QString tab = Listener::event("object:state-changed:focused", "page tab",
                                            titles()[bar().focusIndex()], 1);
        EXPECT_EVENTUALLY(lastFocused() == tab) << listener.heard.join(u'\n').toStdString();
    }
}

TEST_F(WindowAccessibility, TheStatusLineAnnouncesItsMessages)
{
    StatusLine& line = window.statusLine();
    AtspiClient::Listener listener({u"object:state-changed:showing"_qs});
    // Each poke shows a different text, so every call is a change the listener can hear.
    ASSERT_TRUE(listener.hears([&](int i) { line.show(u"poke %1"_qs.arg(i)); }));

    using AtspiClient::Listener;
    struct Row {
        const char* name;
        std::function<void()> act;
        QString message;
    };
    const Row rows[] = {
        {"a passing message", [&] { line.show(u"Moved to Trash"_qs); }, u"Moved to Trash"_qs},
        {"the same message again", [&] { line.show(u"Moved to Trash"_qs); }, u"Moved to Trash"_qs},
        {"a message with an action",
         [&] { line.showWithAction(u"Sheet restored"_qs, u"Undo"_qs, {}); }, u"Sheet restored"_qs},
        {"a lasting condition", [&] { line.showSticky(MainWindowController::saveFailureMessage); },
         MainWindowController::saveFailureMessage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listener.heard.clear();
        row.act();
        EXPECT_EVENTUALLY(listener.heard.contains(
            Listener::event("object:state-changed:showing", "notification", row.message, 1)))
            << listener.heard.join(u'\n').toStdString();
    }
}

TEST_F(WindowAccessibility, EveryControlAKeyboardReachesHasAName)
{
    // A quick note and a settings window built for this test, so their controls can be walked too.
    QuickNoteController note(*f.tabs);
    SettingsWindowController settings(std::make_unique<PlainSettingsClient>());
    settings.refresh(Settings());
    struct Row {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        // A control that must be among those read, so that the walk is known to have reached
        // the window.
        QString role;
        QString control;
    };
    const Row rows[] = {
        {"main window", [] {}, [] {}, u"page tab"_qs, u"second sheet"_qs},
        {"search panel", [&] { window.searchSheets(); }, [&] { window.closeOverlays(); },
         u"text"_qs, u"Search all sheets"_qs},
        {"go-to-line panel", [&] { window.goToLine(); }, [&] { window.closeOverlays(); },
         u"text"_qs, u"Go to line"_qs},
        {"quick note", [&] { note.open(QuickNoteController::TakeKeyboard::yes); },
         [&] { note.finish(QuickNoteController::InFront::no); }, u"push button"_qs,
         u"Open in app"_qs},
        {"settings window", [&] { settings.window()->show(); }, [&] { settings.window()->hide(); },
         u"combo box"_qs, u"Theme"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.open();
        QTest::qWait(300);
        // Lists every control the keyboard can reach in the windows now showing.
        const QJsonArray controls = AtspiClient::ask("controls").array();
        QStringList unnamed;
        bool seen = false;
        for (const QJsonValue& control : controls) {
            const QJsonObject c = control.toObject();
            const QString name = c.value(u"name"_qs).toString();
            const QStringList labels = c.value(u"labels"_qs).toVariant().toStringList();
            // A control counts as named by its own name or by any non-empty label.
            if (name.isEmpty() && labels.join(QString()).isEmpty())
                unnamed << c.value(u"path"_qs).toString();
            seen = seen || (c.value(u"role"_qs).toString() == row.role &&
                            (name == row.control || labels.contains(row.control)));
        }
        EXPECT_EQ(unnamed, QStringList());
        EXPECT_TRUE(seen) << row.role.toStdString() << " '" << row.control.toStdString()
                          << "' not among " << QJsonDocument(controls).toJson().toStdString();
        // Each window is closed before the next row, so one row's controls do not reach the next
        // walk.
        row.close();
    }
}

TEST_F(WindowAccessibility, AShortcutFieldTellsOfItsNewShortcut)
{
    SettingsWindowController settings(std::make_unique<PlainSettingsClient>());
    settings.refresh(Settings());
    settings.window()->show();
    settings.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.window()));
    // The field whose description a screen reader reads while it records.
    ShortcutField* field = settings.showHideField();

    // The field holds the keyboard, so its description is what a screen reader reads of it.
    using AtspiClient::Listener;
    Listener listener({u"object:property-change:accessible-description"_qs});
    // The poke alternates two shortcuts, so each call changes the field's description.
    ASSERT_TRUE(listener.hears(
        [&](int i) { field->setText(i % 2 == 0 ? u"ctrl+alt+j"_qs : u"ctrl+alt+l"_qs); }));
    // Recording must start before the keys, or ctrl+alt+k would reach the window instead of the
    // field.
    field->beginRecording();
    key(u"ctrl+alt+k"_qs);
    ASSERT_EVENTUALLY(field->text() == u"ctrl+alt+k"_qs);
    const QString told = Listener::event("object:property-change:accessible-description", "filler",
                                         u"Show or hide the app"_qs, 0);
    // One as recording starts, one with the new keys (a late poke may come before them).
    EXPECT_EVENTUALLY(listener.heard.count(told) >= 2) << listener.heard.join(u'\n').toStdString();
}

TEST_F(WindowAccessibility, SearchResultsReadAsDayHeadingsAndSheets)
{
    // With nothing typed, the sheets are listed under the days they were written.
    window.searchSheets();
    const SearchResultModel* model = &search.model();
    ASSERT_EVENTUALLY(model->rowCount() >= 2) << "at least a day heading and a sheet";
    // Reads the rows of the list named Search results, which must match the model row for row.
    const QJsonArray rows = AtspiClient::ask("list", {u"Search results"_qs}).array();
    ASSERT_EQ(rows.size(), model->rowCount());
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex index = model->index(i, 0);
        const bool heading = index.data(SearchResultModel::HeaderRole).toBool();
        SCOPED_TRACE(index.data().toString().toStdString());
        const QJsonObject row = rows[i].toObject();
        const QStringList states = row.value(u"states"_qs).toVariant().toStringList();
        // A day heading is read with ", day heading" after its text, and a sheet by its text
        // alone.
        EXPECT_EQ(row.value(u"name"_qs).toString(),
                  heading ? index.data().toString() + u", day heading"_qs
                          : index.data().toString());
        // Headings cannot be selected and sheets can.
        EXPECT_EQ(states.contains(u"selectable"_qs), !heading) << states.join(u' ').toStdString();
    }
    // The list opens with a heading, with no sheet before the first day.
    EXPECT_TRUE(model->index(0, 0).data(SearchResultModel::HeaderRole).toBool());
}

// Keys given one after another must move the keyboard between the editor and the tab strip. Each
// row states where the focus, the strip cursor and the front tab must be.
TEST_F(WindowAccessibility, TheKeyboardReachesTheTabsAndComesBack)
{
    struct Row {
        const char* keys;
        // Where the keyboard is after them: the tab strip (with its cursor) or the editor.
        bool onStrip;
        qsizetype cursor;
        qsizetype front;
    };
    // The strip opens with its cursor on the front tab, the second.
    const Row rows[] = {
        {"F6", true, 1, 1},         {"Right", true, 2, 1},       {"Right", true, 2, 1},
        {"Home", true, 0, 1},       {"End", true, 2, 1},         {"Return", true, 2, 2},
        {"Left", true, 1, 2},       {"space", true, 1, 1},       {"Escape", false, 1, 1},
        {"ctrl+Next", false, 2, 2}, {"ctrl+Prior", false, 1, 1}, {"shift+F6", true, 1, 1},
        {"F6", false, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        // Rows run in sequence, so each starts where the previous one left the keyboard.
        key(QString::fromLatin1(row.keys));
        EXPECT_EVENTUALLY(
            QApplication::focusWidget() ==
            (row.onStrip ? static_cast<QWidget*>(&bar()) : f.front().editor().textView()))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "no focus");
        EXPECT_EVENTUALLY_EQ(f.tabs->activeIndex(), row.front);
        if (row.onStrip) {
            // The strip's cursor is only checked while the strip holds the keyboard.
            EXPECT_EQ(bar().focusIndex(), row.cursor);
        }
    }
}

TEST_F(WindowAccessibility, TheMenuKeysOpenTheTabsMenu)
{
    for (const char* keys : {"shift+F10", "Menu"}) {
        SCOPED_TRACE(keys);
        key(u"F6"_qs);
        ASSERT_EVENTUALLY(bar().hasFocus());
        // Home puts the cursor on the pinned first tab, so its menu opens with Unpin Tab.
        key(u"Home"_qs);
        key(QString::fromLatin1(keys));
        ASSERT_EVENTUALLY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu->actions().first()->text(), u"Unpin Tab"_qs) << "the first tab's menu";
        // The menu opens at the bottom-left corner of the tab under the cursor.
        EXPECT_EQ(menu->pos(), bar().mapToGlobal(bar().rect(0).bottomLeft().toPoint()));
        // The first Escape closes only the menu and leaves the strip focused; the second returns
        // to the editor.
        key(u"Escape"_qs);
        EXPECT_EVENTUALLY(!QApplication::activePopupWidget());
        EXPECT_EVENTUALLY(bar().hasFocus());
        key(u"Escape"_qs);
        EXPECT_EVENTUALLY(QApplication::focusWidget() == f.front().editor().textView());
    }

    // F10 with no shift must not open the tabs menu.
    SCOPED_TRACE("F10 alone is left to the menu bar");
    key(u"F6"_qs);
    ASSERT_EVENTUALLY(bar().hasFocus());
    key(u"F10"_qs);
    QTest::qWait(300); // a menu would be up by now
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(WindowAccessibility, TheTabWithTheKeyboardWearsARingInTheThemesAccent)
{
    // A pixel the ring's left side covers whole, halfway down the tab.
    const QRectF r = bar().rect(1);
    // One pixel inside tab 1's left edge, at its vertical middle.
    const QPoint onRing(int(r.left()) + 1, int(r.center().y()));
    const QColor accent = bar().accentColor;
    EXPECT_NE(bar().grab().toImage().pixelColor(onRing).rgb(), accent.rgb())
        << "no ring without the focus";
    key(u"F6"_qs);
    ASSERT_EVENTUALLY(bar().hasFocus());
    EXPECT_EVENTUALLY_EQ(bar().grab().toImage().pixelColor(onRing).rgb(), accent.rgb());
    key(u"Right"_qs);
    // Same height, one pixel inside tab 2, where the ring goes after Right.
    const QPoint onNext(int(bar().rect(2).left()) + 1, onRing.y());
    EXPECT_EVENTUALLY_EQ(bar().grab().toImage().pixelColor(onNext).rgb(), accent.rgb());
    EXPECT_NE(bar().grab().toImage().pixelColor(onRing).rgb(), accent.rgb()) << "the ring moved on";
    // To look at it: the whole screen, as the user sees it, where this variable says.
    if (const QString shot = qEnvironmentVariable("QUENDRIL_SCREENSHOT"); !shot.isEmpty())
        QProcess::execute(u"import"_qs, {u"-window"_qs, u"root"_qs, shot});
}

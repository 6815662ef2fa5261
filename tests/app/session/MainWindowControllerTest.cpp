/*
 * Drives the main window controller through its real widgets. The fixture opens sheets in a tabs
 * controller over a throwaway notes folder, builds a search panel controller and the window over
 * it, then shows and activates the window. The tests click and type into the tab bar, the panels
 * and the focused widget with simulated input. They check that the tab bar, window title, status
 * line and menu items follow the tabs, that only one panel shows at a time, how the saved frame
 * text is read and rejected, and that state writes are held to one per delay.
 */
#include "QuendrilPad/session/MainWindowController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilCore/session/TabLabel.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/session/TabBarView.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window over a tabs controller on a throwaway notes folder.
struct WindowFixture : TabsFixture {
    // Declared before window, so it is built first; the window controller is given it in its
    // constructor.
    SearchPanelController search{index, store};
    MainWindowController window{*tabs, search};
    // Counts onStateChange calls, so tests can see when and how often the window asks for its
    // state to be written.
    int stateWrites = 0;

    explicit WindowFixture(const QStringList& texts)
    {
        window.onStateChange = [this] { ++stateWrites; };
        openSheets(texts);
        // Fills the tab bar from the sheets just opened, before the window is shown.
        window.refresh();
        window.window()->show();
        window.window()->activateWindow();
        // Later key clicks go to QApplication::focusWidget(), so the window must be active or
        // those keys would reach no widget.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.window()));
    }
    TabBarView& bar() { return window.tabBar(); }
    // Moves the mouse first so the tab under the point is hovered; the close mark of a background
    // tab is clicked while hovered.
    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseMove(&bar(), at.toPoint());
        QTest::mouseClick(&bar(), button, {}, at.toPoint());
    }
};

TEST(MainWindowController, ClicksOnTheTabBar)
{
    WindowFixture f({u"one"_qs, u"two"_qs, u"three"_qs});
    ASSERT_EQ(f.bar().items().size(), 3);

    SCOPED_TRACE("a click on a background tab brings it forward");
    // Tab 2 holds "three"; a left click on its middle makes it both the active tab and the bar's
    // selection.
    f.click(f.bar().rect(2).center());
    EXPECT_EQ(f.tabs->activeIndex(), 2);
    EXPECT_EQ(f.bar().selectedIndex(), 2);

    SCOPED_TRACE("the close mark of a hovered background tab closes that tab, not the front one");
    // closeBox gives the close mark's rectangle inside tab 0's rectangle; clicking it closes "one"
    // while "three" stays in front.
    const QRectF mark = TabBarGeometry::closeBox(f.bar().rect(0));
    f.click(mark.center());
    EXPECT_EQ(f.texts(), (QStringList{u"two"_qs, u"three"_qs}));
    EXPECT_EQ(f.frontText(), u"three"_qs);

    SCOPED_TRACE("a middle click on a pinned tab is refused");
    // Pins tab 0, which holds "two", then refreshes so the bar's items show the pin before the
    // middle click.
    f.tabs->togglePin(0);
    f.window.refresh();
    ASSERT_TRUE(f.bar().items()[0].pinned);
    f.click(f.bar().rect(0).center(), Qt::MiddleButton);
    EXPECT_EQ(f.tabs->tabs().size(), 2);
    SCOPED_TRACE("and closes an unpinned one");
    // Tab 1 now holds "three" and is not pinned, so the middle click closes it and leaves only
    // "two".
    f.click(f.bar().rect(1).center(), Qt::MiddleButton);
    EXPECT_EQ(f.texts(), (QStringList{u"two"_qs}));

    SCOPED_TRACE("a double click on the empty bar makes a new sheet");
    // 20 pixels in from the bar's right end lies past the one remaining tab.
    const QPoint empty(f.bar().width() - 20, 20);
    QTest::mouseDClick(&f.bar(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(f.tabs->tabs().size(), 2);
    // The new sheet comes to the front with no text, which makes two tabs again.
    EXPECT_EQ(f.frontText(), QString());
}

TEST(MainWindowController, RefreshShowsTheTabsTitleAndCaret)
{
    // The second text has no non-blank line, so its tab is titled New like an unsaved sheet; only
    // the tooltips tell them apart.
    WindowFixture f({u"first line\nsecond"_qs, u"\n  \n"_qs});
    f.tabs->newSheet();
    f.tabs->togglePin(1);
    // Pinning moved the blank sheet to the front, so index 0 now selects the pinned tab.
    f.tabs->select(0);
    const QList<TabBarView::Item> items = f.bar().items();
    ASSERT_EQ(items.size(), 3);
    // Saved today, so no date follows the titles.
    EXPECT_EQ(items[0].title, u"New"_qs) << "the pinned blank sheet went first";
    EXPECT_TRUE(items[0].pinned);
    EXPECT_EQ(items[1].title, u"first line"_qs);
    EXPECT_EQ(items[2].title, u"New"_qs);
    EXPECT_EQ(items[2].tooltip, u"New sheet, not saved yet"_qs);
    EXPECT_EQ(f.bar().selectedIndex(), 0);
    // The window title is the front tab's tooltip followed by the application name.
    EXPECT_EQ(f.window.window()->windowTitle(), items[0].tooltip + u" — Quendril Pad"_qs);

    f.tabs->select(1);
    TabsFixture::view(f.front()).setSelectedRange({13, 13});
    EXPECT_EVENTUALLY_EQ(f.window.statusLine().position(), u"Line 2, Column 3"_qs);
}

TEST(MainWindowController, AConflictCopysTabSaysWhichSheetItCopies)
{
    WindowFixture f({u"mine"_qs});
    // The conflict copy's file name carries the date of the sheet it copies. The tooltip is built
    // from that date and time in the system zone, and the title joins "Conflict:", the copy's text
    // and a short date.
    const QString copy = f.temp.write(
        u"notes/2024-03-01 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt"_qs, "theirs");
    f.tabs->open(f.store->sheetFile(copy));
    f.window.refresh();
    const QList<TabBarView::Item> items = f.bar().items();
    ASSERT_EQ(items.size(), 2);
    const QString originalDate =
        TabLabel::tooltip(QDateTime(QDate(2024, 3, 1), QTime(9, 7, 3), QTimeZone::systemTimeZone()),
                          QTimeZone::systemTimeZone());
    EXPECT_EQ(items[1].title, u"Conflict: theirs · Fri 1 Mar"_qs);
    EXPECT_EQ(items[1].tooltip, u"Conflict copy of the sheet of "_qs + originalDate);
    EXPECT_EQ(items[0].title, u"mine"_qs);
}

TEST(MainWindowController, CtrlWWithAPanelShownClosesOnlyThePanel)
{
    struct Row {
        const char* name;
        // A pointer to the member that opens a panel lets one loop body cover both panels.
        void (MainWindowController::*open)();
    };
    const Row rows[] = {{"search panel", &MainWindowController::searchSheets},
                        {"go-to-line panel", &MainWindowController::goToLine}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowFixture f({u"one"_qs, u"two"_qs});
        (f.window.*row.open)();
        ASSERT_TRUE(f.search.isShown() || f.window.goToLinePanel().isShown());
        // The first Ctrl+W goes to whatever has focus in the shown panel and only hides that
        // panel, so both tabs remain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(f.search.isShown());
        EXPECT_FALSE(f.window.goToLinePanel().isShown());
        EXPECT_EQ(f.tabs->tabs().size(), 2);
        // No panel is shown now, so this Ctrl+W closes the front tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(f.tabs->tabs().size(), 1) << "with no panel, Ctrl+W closes the front tab";
    }
}

TEST(MainWindowController, OnePanelAtATime)
{
    WindowFixture f({u"one"_qs});
    f.window.searchSheets();
    // Opening the go-to-line panel hides the search panel, and opening search again hides the
    // go-to-line panel.
    f.window.goToLine();
    EXPECT_FALSE(f.search.isShown());
    EXPECT_TRUE(f.window.goToLinePanel().isShown());
    f.window.searchSheets();
    EXPECT_TRUE(f.search.isShown());
    EXPECT_FALSE(f.window.goToLinePanel().isShown());
}

TEST(MainWindowController, FrameTextRoundTripAndFramesThatCannotBeUsed)
{
    WindowFixture f({u"one"_qs});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Offset from the corner of the available area so the frame lies on a screen and is larger
    // than the minimum that the rows below probe.
    const QRect wanted(screen.x() + 40, screen.y() + 30, 500, 360);
    f.window.restoreFrame(u"{{%1, %2}, {%3, %4}}"_qs.arg(wanted.x())
                              .arg(wanted.y())
                              .arg(wanted.width())
                              .arg(wanted.height()));
    // The frame text is written back in the same {{x, y}, {w, h}} form it was read in.
    const std::optional<QString> text = f.window.windowFrameString();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"{{%1, %2}, {%3, %4}}"_qs.arg(wanted.x())
                         .arg(wanted.y())
                         .arg(wanted.width())
                         .arg(wanted.height()));

    struct Row {
        const char* name;
        QString text;
    };
    // Each row must leave the frame as it was. 419 wide or 299 high falls below the minimum, a
    // frame that no screen shows is refused, and text not in the nested-brace form is ignored.
    const Row rows[] = {
        {"off every screen", u"{{-30000, -30000}, {600, 400}}"_qs},
        {"narrower than the minimum", u"{{0, 0}, {419, 400}}"_qs},
        {"lower than the minimum", u"{{0, 0}, {600, 299}}"_qs},
        {"not a frame", u"{0, 0, 600, 400}"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.window.restoreFrame(row.text);
        EXPECT_EQ(f.window.windowFrameString(), text);
    }
}

TEST(MainWindowController, StateIsWrittenAtMostOnceASecond)
{
    WindowFixture f({u"one"_qs});
    // Waits out any write that the fixture's own opening scheduled, so the count starts from zero.
    QTest::qWait(MainWindowController::stateSaveDelay + 100);
    f.stateWrites = 0;
    f.tabs->newSheet();
    ASSERT_TRUE(f.window.isStateSavePending());
    // The first change is at 0 ms and the later ones come at about 600 ms. The single write falls
    // between 600 and 1300 ms, counted from the first change, and the later changes do not restart
    // the wait.
    QTest::qWait(600);
    f.tabs->newSheet();
    f.tabs->select(0);
    EXPECT_EQ(f.stateWrites, 0);
    QTest::qWait(700);
    EXPECT_EQ(f.stateWrites, 1) << "a second after the first change, not after the last";
    QTest::qWait(700);
    EXPECT_EQ(f.stateWrites, 1) << "the later changes made no second write";
}

TEST(MainWindowController, MenuItemsFollowTheTabs)
{
    WindowFixture f({u"one"_qs, u"two"_qs, u"three"_qs});
    using Id = WindowCommand::Id;
    EXPECT_EQ(f.window.validateMenuItem(Id::togglePinTab).title, u"Pin Tab"_qs);
    f.window.togglePinTab();
    EXPECT_EQ(f.window.validateMenuItem(Id::togglePinTab).title, u"Unpin Tab"_qs);
    // With three tabs, tags 1 to 3 and 9 are enabled, because 9 means the last tab; 4 and 8 point
    // past the end.
    for (int tag : {1, 2, 3, 9})
        EXPECT_TRUE(f.window.validateMenuItem(Id::selectTabByNumber, tag).enabled) << tag;
    for (int tag : {4, 8})
        EXPECT_FALSE(f.window.validateMenuItem(Id::selectTabByNumber, tag).enabled) << tag;
    EXPECT_TRUE(f.window.validateMenuItem(Id::moveSheetToTrash).enabled);
    // Adds a fourth tab that is empty and never saved and brings it to the front, so the trash
    // item turns off.
    f.window.newSheet();
    EXPECT_FALSE(f.window.validateMenuItem(Id::moveSheetToTrash).enabled)
        << "an empty sheet that was never saved";
    EXPECT_TRUE(f.window.validateMenuItem(Id::reopenClosedTab).enabled);

    // With four tabs, 9 picks the last one, index 3; 5 is past the end and is ignored.
    f.window.selectTabByNumber(9);
    EXPECT_EQ(f.tabs->activeIndex(), 3);
    f.window.selectTabByNumber(5);
    EXPECT_EQ(f.tabs->activeIndex(), 3) << "Tab 5 of four does nothing";
    // Next from the last tab wraps to index 0, and previous from 0 wraps back to 3.
    f.window.selectNextTab();
    EXPECT_EQ(f.tabs->activeIndex(), 0);
    f.window.selectPreviousTab();
    EXPECT_EQ(f.tabs->activeIndex(), 3);
}

TEST(MainWindowController, ExtraKeysMoveBetweenTabs)
{
    WindowFixture f({u"one"_qs, u"two"_qs, u"three"_qs});
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype front;
    };
    // The rows run in order from tab 0, each starting at the tab the previous row left in front.
    // With three tabs, next from 2 wraps to 0 and previous from 0 wraps to 2. Alt+3 picks index 2,
    // and Alt+Right has no binding.
    const Row rows[] = {
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, 1},
        {"Ctrl+Shift+]", Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {"Ctrl+Alt+Right wraps", Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, 0},
        {"Ctrl+Alt+Left wraps back", Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, 2},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, 1},
        {"Ctrl+Shift+[", Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {"Alt+3", Qt::Key_3, Qt::AltModifier, 2},
        {"Alt+Right is not one of them", Qt::Key_Right, Qt::AltModifier, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTest::keyClick(QApplication::focusWidget(), row.key, row.modifiers);
        EXPECT_EQ(f.tabs->activeIndex(), row.front);
    }
    int bigger = 0;
    f.window.onBiggerText = [&] { ++bigger; };
    // Ctrl+Shift+Plus reaches onBiggerText, which was set after the window was built.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bigger, 1);
}

TEST(MainWindowController, SaveFailureStaysInTheStatusLine)
{
    const QString problem = u"The key in the Keychain is not valid. Sheets stay locked."_qs;
    struct Row {
        const char* name;
        std::optional<QString> keyProblem;
        QString whileFailing;
        QString afterwards;
    };
    // With a key problem, the save failure message is followed by the problem text, and the
    // problem stays once saves recover. Without one, the line clears.
    const Row rows[] = {
        {"no key problem", std::nullopt, MainWindowController::saveFailureMessage, QString()},
        {"a key problem, the reason saves fail", problem,
         MainWindowController::saveFailureMessage + u' ' + problem, problem},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowFixture f({u"one"_qs});
        if (row.keyProblem)
            f.window.showKeyProblem(*row.keyProblem);
        EXPECT_EQ(f.window.statusLine().message(), row.keyProblem.value_or(QString()));
        // Turning WriteFault::failing on makes the save below fail; turning it off lets
        // retryFailedSaves succeed.
        WriteFault::failing = true;
        f.type(u" more"_qs);
        f.tabs->save(f.front());
        EXPECT_EQ(f.window.statusLine().message(), row.whileFailing);
        WriteFault::failing = false;
        f.tabs->retryFailedSaves();
        EXPECT_EQ(f.window.statusLine().message(), row.afterwards);
    }
}

TEST(MainWindowController, ClosingTheWindowHidesItAndWritesState)
{
    WindowFixture f({u"one"_qs});
    f.type(u" more"_qs);
    // Closing hides the window and ends nothing. State is written once right away, the typed text
    // is on disk without waiting, and the tab is still there when the window is shown again.
    f.window.window()->close();
    EXPECT_FALSE(f.window.window()->isVisible());
    EXPECT_EQ(f.stateWrites, 1);
    EXPECT_EQ(f.fileText(f.url(f.front())), u"one more"_qs) << "saved at once";
    f.window.window()->show();
    EXPECT_EQ(f.tabs->tabs().size(), 1);
}

} // namespace

namespace {

TEST(MainWindowController, TheFirstSearchFindsWhatWasTypedJustBefore)
{
    struct Row {
        const char* name;
        qsizetype size;
    };
    // A small and a large sheet, each built by repeating one 25-character line until the size is
    // reached.
    const Row rows[] = {{"10 KB", 10'000}, {"3 MB", 3'000'000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString text;
        while (text.size() < row.size)
            text += u"a line of the long sheet\n"_qs;
        WindowFixture f({text});
        // Waits for the search's background work, then delivers its posted results so the model is
        // filled.
        auto settle = [&] {
            f.search.waitForSearches();
            QCoreApplication::sendPostedEvents();
        };
        f.window.searchSheets();
        f.search.field()->setText(u"zebraquartz"_qs);
        settle();
        // The word is searched for before it exists, so the later hit can only come from the typed
        // text.
        ASSERT_TRUE(f.search.model().rows().empty());
        f.window.closeOverlays();

        // The search opens again with no wait after the typing, so it must find text that was
        // typed just before.
        f.type(u" zebraquartz"_qs);
        f.window.searchSheets();
        settle();
        EXPECT_EQ(f.search.model().rows().size(), 1u);
    }
}

TEST(MainWindowController, ReturnInTheSearchPanelOpensTheSheetWithTheMatchSelected)
{
    WindowFixture f({u"first sheet"_qs, u"Order\nlatte, Café au lait"_qs, u"third"_qs});
    f.window.selectTabByNumber(1);
    const QString wanted = f.url(f.at(1));
    // Closes the sheet that holds "Café", so the search must reopen it from its file.
    f.tabs->close(1);
    ASSERT_EQ(f.tabs->tabs().size(), 2);

    f.window.searchSheets();
    // "cafe" matches "Café" regardless of the accent. In "Order\nlatte, Café au lait" the match
    // spans offsets 13 to 17.
    f.search.field()->setText(u"cafe"_qs);
    f.search.waitForSearches();
    QCoreApplication::sendPostedEvents();
    // Return opens the top result, closes the panel, selects the match and gives focus to the text
    // view.
    QTest::keyClick(f.search.field(), Qt::Key_Return);

    EXPECT_FALSE(f.search.isShown());
    EXPECT_EQ(f.url(f.front()), wanted);
    EXPECT_EQ(TabsFixture::view(f.front()).selectedRange(), (TextRange{13, 17}));
    EXPECT_TRUE(f.front().editor().textView()->hasFocus());
}

} // namespace

/*
 * Drives the quick note controller over a tabs fixture that already holds two sheets. The tests
 * check where and how big the panel opens, which keys it keeps from the rest of the application,
 * each way the note can end, and how a theme colours the panel. NoteFixture records each tab
 * handed to onClose and onOpenInApp. Tests can then check that an ended note became the last tab,
 * and that the endings which bring it forward also passed it on to the app. Most tests first wait
 * for the panel to become the active window, so that typed keys reach the note's text view.
 */
#include "QuendrilPad/session/QuickNoteController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/session/OpenInAppButton.h"
#include "QuendrilPad/session/QuickNotePanel.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct NoteFixture : TabsFixture {
    // This is built after the TabsFixture base, so the tabs it is given already exist. The sheets
    // are opened later, in the constructor body.
    QuickNoteController note{*tabs};
    QList<QuickNoteController::TabPointer> closed;
    QList<QuickNoteController::TabPointer> openedInApp;

    NoteFixture()
    {
        openSheets({u"one"_qs, u"two"_qs});
        // Each call appends the tab it is given, so a test can count endings and compare the tab
        // with the last one in the tabs controller.
        note.onClose = [this](const auto& tab) { closed.append(tab); };
        note.onOpenInApp = [this](const auto& tab) { openedInApp.append(tab); };
    }
    // This dereferences the note's tab, so it can only be used while a note is open. After an
    // ending, tab() is null.
    QuendrilTextView& noteView() { return *note.tab()->editor().textView(); }
    void openNote()
    {
        note.open(QuickNoteController::TakeKeyboard::yes);
        // Typing tests rely on this wait, so that the panel holds the keyboard before the first
        // key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&note.panel()));
    }
};

TEST(QuickNoteController, PlacementOnAScreen)
{
    struct Row {
        const char* name;
        QRect visible;
        QSize panel;
        QRect expected;
    };
    // The expectations follow one rule: the panel is centred across the visible area, with its top
    // 18% of the way down. Row one: x = (1600 - 560) / 2 = 520 and y = 1000 × 0.18 = 180. Row two
    // adds the area's origin: 1600 + (1280 - 560) / 2 and 30 + 994 × 0.18 = 30 + 178.92, rounded
    // to 209. Row three shrinks the panel to 500 - 40 by 300 - 40. Since 54 + 260 passes 300 - 20,
    // it lifts the panel to y = 20. Row four lifts a panel 900 high from 180 to 1000 - 20 - 900 =
    // 80.
    const Row rows[] = {
        {"centred, its top 18% down", {0, 0, 1600, 1000}, {560, 308}, {520, 180, 560, 308}},
        {"on a screen to the right, below a panel bar",
         {1600, 30, 1280, 994},
         {560, 308},
         {1600 + 360, 30 + 179, 560, 308}},
        {"kept 40 smaller than a small screen, and 20 above its bottom",
         {0, 0, 500, 300},
         {560, 308},
         {20, 20, 460, 260}},
        {"a tall panel is lifted so its bottom stays 20 above the screen's",
         {0, 0, 1600, 1000},
         {560, 900},
         {520, 80, 560, 900}},
    };
    for (const Row& row : rows) {
        // All rows share one EXPECT, so the trace names the failing row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QuickNoteController::placement(row.visible, row.panel), row.expected);
    }
}

TEST(QuickNoteController, SizeForTheStateFile)
{
    NoteFixture f;
    EXPECT_EQ(f.note.size(), QSize(560, 280));
    EXPECT_EQ(f.note.stateSizeText(), std::nullopt) << "the default size is not written";

    struct Row {
        const char* name;
        QString text;
        QSize expected;
    };
    // The smallest accepted size is 300 by 140. Anything below it on either side, or text not of
    // the form {width, height}, falls back to the default 560 by 280. A fractional width is
    // compared as it stands, so 299.6 is rejected rather than rounded up to 300.
    const Row rows[] = {
        {"a stored size", u"{700, 400}"_qs, {700, 400}},
        {"the smallest allowed", u"{300, 140}"_qs, {300, 140}},
        {"too narrow", u"{299, 400}"_qs, {560, 280}},
        {"too low", u"{600, 139}"_qs, {560, 280}},
        {"just under the minimum does not round up to it", u"{299.6, 400}"_qs, {560, 280}},
        {"not a size", u"{700 400}"_qs, {560, 280}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new controller, so no stored size carries into the next row.
        QuickNoteController note(*f.tabs);
        note.restoreSize(row.text);
        EXPECT_EQ(note.size(), row.expected);
        // Opening without the keyboard is enough to check the size and needs no wait for
        // activation. finish ends the note before the next row's controller is made.
        note.open(QuickNoteController::TakeKeyboard::no);
        EXPECT_EQ(note.panel().contentSize(), row.expected) << "the note opens at that size";
        note.finish(QuickNoteController::InFront::no);
    }

    SCOPED_TRACE("a resized panel is kept when the note ends, and written in text form");
    f.note.open(QuickNoteController::TakeKeyboard::no);
    // Resizing the open panel changes only the panel. size() keeps the stored value until finish
    // copies the panel's content size back.
    f.note.panel().setContentSize({640, 320});
    EXPECT_EQ(f.note.size(), QSize(560, 280)) << "only the end of the note takes the size";
    f.note.finish(QuickNoteController::InFront::no);
    EXPECT_EQ(f.note.size(), QSize(640, 320));
    // Once the size differs from the default, it is written in the same {width, height} form that
    // restoreSize reads.
    EXPECT_EQ(f.note.stateSizeText(), u"{640, 320}"_qs);
}

TEST(QuickNoteController, KeysInTheNote)
{
    NoteFixture f;
    // An application-wide shortcut, such as a menu may add, is not taken from the note.
    int newSheets = 0;
    // The action sits on a separate top-level widget with application-wide context, as a menu
    // shortcut would. Ctrl+N therefore reaches it from any window unless the note takes the key
    // first.
    QWidget menuOwner;
    QAction newSheet(&menuOwner);
    newSheet.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newSheet.setShortcutContext(Qt::ApplicationShortcut);
    menuOwner.addAction(&newSheet);
    QObject::connect(&newSheet, &QAction::triggered, [&] { ++newSheets; });
    menuOwner.show();
    f.openNote();
    QuendrilTextView& view = f.noteView();

    SCOPED_TRACE("the window commands do nothing while the note has the keyboard");
    QTest::keyClicks(&view, u"abc"_qs);
    // Each of these key chords is sent to the note's text view. The checks after the loop show
    // that none of them fired the Ctrl+N action, ended the note, opened a tab or typed into the
    // text.
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> windowKeys = {
        {Qt::Key_N, Qt::ControlModifier},     {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_G, Qt::ControlModifier},     {Qt::Key_P, Qt::ControlModifier},
        {Qt::Key_1, Qt::AltModifier},         {Qt::Key_Tab, Qt::ControlModifier},
        {Qt::Key_PageUp, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : windowKeys)
        QTest::keyClick(&view, key, modifiers);
    EXPECT_EQ(newSheets, 0);
    EXPECT_TRUE(f.note.isOpen());
    EXPECT_EQ(f.tabs->tabs().size(), 2);
    EXPECT_EQ(view.storage(), u"abc"_qs) << "no key reached the text";
    using Id = WindowCommand::Id;
    // validateMenuItem refuses each listed window command while the note is open. Of the ids
    // checked, closeTab alone stays enabled.
    for (Id id : {Id::newSheet, Id::searchSheets, Id::reopenClosedTab, Id::togglePinTab,
                  Id::moveSheetToTrash, Id::selectTabByNumber, Id::selectNextTab,
                  Id::selectPreviousTab, Id::goToLine})
        EXPECT_FALSE(f.note.validateMenuItem(id)) << int(id);
    EXPECT_TRUE(f.note.validateMenuItem(Id::closeTab));

    SCOPED_TRACE("Ctrl+Shift+Enter on the keypad opens a line above as one undo step");
    QTest::keyClick(&view, Qt::Key_Enter,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(view.storage(), u"\nabc"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(view.undoHistory().undoActionName(), u"Insert Line"_qs);
    view.undo();
    EXPECT_EQ(view.storage(), u"abc"_qs);
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view.storage(), u"\nabc"_qs) << "Ctrl+Y redoes";

    SCOPED_TRACE("Ctrl+W ends the note; no tab of the main window closes");
    // The note's text becomes a third sheet behind the two existing ones. The front tab stays at
    // index 0, and onClose receives that new last tab.
    QTest::keyClick(&view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(f.note.isOpen());
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"two"_qs, u"\nabc"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 0);
    EXPECT_EQ(f.closed, QList{f.tabs->tabs().last()});
    EXPECT_TRUE(f.openedInApp.isEmpty());

    SCOPED_TRACE("after the note, the same keys are no longer taken");
    f.openNote();
    // The note ends without being brought to the front. The check below shows that the
    // application-wide action answers Ctrl+N again once the note no longer holds the keyboard.
    f.note.finish(QuickNoteController::InFront::no);
    QWidget other;
    other.show();
    // The key goes to another active window, so only the application-wide shortcut can catch it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(newSheets, 1);
}

TEST(QuickNoteController, WaysToEndTheNote)
{
    struct Row {
        const char* name;
        // Each row ends an open note in one way. inFront marks the ways that hand the note to the
        // app, where it becomes the front tab and is also passed to onOpenInApp.
        std::function<void(NoteFixture&)> end;
        bool inFront;
    };
    const Row rows[] = {
        {"Escape", [](NoteFixture& f) { QTest::keyClick(&f.noteView(), Qt::Key_Escape); }, false},
        {"the close button hides the panel",
         [](NoteFixture& f) { EXPECT_FALSE(f.note.panel().close()); }, false},
        {"another window takes the keyboard",
         [](NoteFixture&) {
             // The widget is created on the heap with WA_DeleteOnClose, so close() both gives up
             // the keyboard and deletes it. Nothing else owns it.
             auto* other = new QWidget;
             other->setAttribute(Qt::WA_DeleteOnClose);
             other->show();
             // Taking activation away from the panel is what ends the note in this row. The wait
             // makes sure that change has happened before the widget closes.
             other->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(other));
             other->close();
         },
         false},
        {"Ctrl+O",
         [](NoteFixture& f) { QTest::keyClick(&f.noteView(), Qt::Key_O, Qt::ControlModifier); },
         true},
        {"the open button", [](NoteFixture& f) { f.note.panel().openButton().click(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fixture for each row means every ending starts from two sheets and empty lists.
        NoteFixture f;
        f.openNote();
        QTest::keyClicks(&f.noteView(), u"note"_qs);
        row.end(f);
        EXPECT_FALSE(f.note.isOpen());
        EXPECT_FALSE(f.note.panel().isVisible());
        // After any ending the panel holds no editor and tab() is null. The note's text lives on
        // as the third sheet.
        EXPECT_EQ(f.note.panel().editor(), nullptr);
        EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"two"_qs, u"note"_qs}));
        // Index 2 is the note's new sheet. The ways that do not bring it forward leave sheet 0 in
        // front.
        EXPECT_EQ(f.tabs->activeIndex(), row.inFront ? 2 : 0);
        ASSERT_EQ(f.closed.size(), 1);
        EXPECT_EQ(f.closed[0], f.tabs->tabs().last());
        EXPECT_EQ(f.openedInApp, row.inFront ? f.closed : QList<QuickNoteController::TabPointer>());
        EXPECT_EQ(f.note.tab(), nullptr);
        SCOPED_TRACE("ending it again does nothing");
        // A second finish adds nothing to closed, even when it asks for the front, so an ending
        // happens only once.
        f.note.finish(QuickNoteController::InFront::yes);
        EXPECT_EQ(f.closed.size(), 1);
    }
}

TEST(QuickNoteController, ANoWindowActiveMomentBeforeThePanelHasTheKeyboardLeavesItOpen)
{
    // The keyboard moving from the main window to the panel, on a busy machine: Qt tells every
    // window of the moment when neither has it.
    NoteFixture f;
    f.note.open(QuickNoteController::TakeKeyboard::yes);
    // open() returns before the panel is active. This assertion pins the synthetic event below to
    // that gap.
    ASSERT_FALSE(f.note.panel().isActiveWindow());
    // A bare ActivationChange, sent while the panel is not yet active, stands for the moment when
    // no window is active. The note has to stay open through it rather than read it as losing the
    // keyboard.
    QEvent nobodyActive(QEvent::ActivationChange);
    QApplication::sendEvent(&f.note.panel(), &nobodyActive);
    EXPECT_TRUE(f.note.isOpen());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.note.panel()));
    QTest::keyClicks(&f.noteView(), u"note"_qs);
    EXPECT_TRUE(f.note.isOpen());
    // Text typed after activation reaches the same note's editor.
    EXPECT_EQ(f.note.tab()->editor().storage(), u"note"_qs);
}

TEST(QuickNoteController, AnEmptyNoteOpenedInTheAppShowsAnEmptySheet)
{
    NoteFixture f;
    f.openNote();
    // openInApp on an untyped note still puts an empty sheet in front and hands it on. The file
    // count staying at 2 shows that no file is written for it.
    f.note.openInApp();
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"two"_qs, QString()}));
    EXPECT_EQ(f.tabs->activeIndex(), 2);
    ASSERT_EQ(f.openedInApp.size(), 1);
    EXPECT_EQ(f.openedInApp[0], f.tabs->tabs()[2]);
    EXPECT_EQ(f.files().size(), 2u);

    SCOPED_TRACE("and the empty sheet in front is used again");
    // A second empty note opened in the app reuses the empty sheet already in front, so the tab
    // count stays at 3 and the same tab is handed on.
    f.openNote();
    f.note.openInApp();
    EXPECT_EQ(f.tabs->tabs().size(), 3);
    EXPECT_EQ(f.openedInApp[1], f.tabs->tabs()[2]);
}

TEST(QuickNoteController, ASecondOpenShowsTheSameNote)
{
    NoteFixture f;
    f.openNote();
    const auto tab = f.note.tab();
    QTest::keyClicks(&f.noteView(), u"kept"_qs);
    // Opening again while open keeps the same tab and its text, and gives keyboard focus back to
    // its text view.
    f.note.open(QuickNoteController::TakeKeyboard::yes);
    EXPECT_EQ(f.note.tab(), tab);
    EXPECT_EQ(f.noteView().storage(), u"kept"_qs);
    EXPECT_EQ(QApplication::focusWidget(), &f.noteView());
}

TEST(QuickNoteController, ThemeColoursThePanel)
{
    // This copy of the light theme has a background that cannot be parsed. The checks below show
    // it falls back to magenta (255, 0, 255), which the panel treats as dark.
    Theme broken = BuiltInThemes::light();
    broken.background = u"not a colour"_qs;
    struct Row {
        const char* name;
        Theme theme;
        bool dark;
    };
    const Row rows[] = {
        {"light", BuiltInThemes::light(), false},
        {"dark", BuiltInThemes::mariana(), true},
        {"a background that does not parse is magenta, and dark", broken, true},
    };
    NoteFixture f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The themes are applied in turn to one fixture, so each row also checks that a later
        // theme replaces the earlier colours.
        f.note.apply(row.theme);
        const QPalette palette = f.note.panel().palette();
        EXPECT_EQ(palette.color(QPalette::Window), ThemePalette::color(row.theme.background));
        EXPECT_EQ(f.note.panel().openButton().color(),
                  ThemePalette::faded(row.theme.foreground, 0.7));
        // The window's own controls take the dark or light side.
        EXPECT_EQ(palette.color(QPalette::Button).lightnessF() < 0.5, row.dark);
    }
    EXPECT_EQ(ThemePalette::color(broken.background), QColor(255, 0, 255));

    SCOPED_TRACE("the open button's texts");
    const OpenInAppButton& button = f.note.panel().openButton();
    EXPECT_EQ(button.toolTip(), u"Open the note in the Quendril Pad window (Ctrl+O)"_qs);
    EXPECT_EQ(button.accessibleName(), u"Open in app"_qs);
    // The button is sized to its content plus 20 across, with a fixed height of 28.
    EXPECT_EQ(button.width(), button.fittingWidth() + 20);
    EXPECT_EQ(button.height(), 28);
}

} // namespace

// The quick note under a Wayland compositor (headless weston), where the compositor decides
// activation and placement; keys are given to the note in-process.
#include "QuendrilPad/session/QuickNoteController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilPad/session/QuickNotePanel.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(QuickNoteWayland, ShowsTakesTextAndLeavesASheetWhenClosed)
{
    // The test only applies to the Wayland platform plugin and stops at once on any other.
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_qs);
    TabsFixture f;
    f.openSheets({u"one"_qs});
    QuickNoteController note(*f.tabs);
    note.open(QuickNoteController::TakeKeyboard::yes);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note.panel()));
    EXPECT_EQ(note.panel().contentSize(), QSize(560, 280));

    QuendrilTextView* view = note.tab()->editor().textView();
    QTest::keyClicks(view, u"written on wayland"_qs);
    // Return with Ctrl+Shift inserts an empty line above, as keypad Enter does in the controller
    // tests.
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(note.tab()->editor().storage(), u"\nwritten on wayland"_qs);

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(note.isOpen());
    // isOpen turns false at once on Escape, but hiding the surface goes through the compositor,
    // hence the wait.
    EXPECT_EVENTUALLY(!note.panel().isVisible());
    ASSERT_EQ(f.tabs->tabs().size(), 2);
    // The note is saved as the sheet at index 1, behind the front sheet, which stays active.
    EXPECT_EQ(f.fileText(f.url(f.at(1))), u"\nwritten on wayland"_qs);
    EXPECT_EQ(f.tabs->activeIndex(), 0);
}

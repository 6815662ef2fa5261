/*
 * Opens the main window, waits until it is shown on screen, then checks its title and that the
 * editor takes typed keys, including a non-ASCII character delivered as event text.
 */
#include "QuendrilPad/shell/SkeletonWindow.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(SkeletonWindow, ShowsAnEditorThatTakesTyping)
{
    SkeletonWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quendril Pad"));

    window.editor()->setFocus();
    QTest::keyClicks(window.editor(), QStringLiteral("hello "));
    // Non-ASCII text arrives as the event's text.
    QTest::sendKeyEvent(QTest::Click, window.editor(), Qt::Key_unknown, QStringLiteral("é"),
                        Qt::NoModifier);
    // The keyClicks text and the sent character must join in typing order.
    EXPECT_EQ(window.editor()->text(), QStringLiteral("hello é"));
}

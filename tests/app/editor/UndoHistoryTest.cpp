/*
 * Tests the undo history by typing into a real view with simulated key presses, then undoing and
 * redoing through the view. One test registers a custom step in the middle of typing and uses a
 * log filled by the four hook callbacks to check when that step runs. The other test checks that
 * edits which cancel each other out leave nothing to undo.
 */
#include "QuendrilPad/editor/UndoHistory.h"
#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The history is driven through a real view, as typing and commands fill it.
struct ViewFixture {
    QuendrilTextView view;

    ViewFixture() { view.resize(600, 400); }
    void set(const QString& text, TextRange selection)
    {
        view.setWholeText(text);
        view.setSelectedRange(selection);
    }
    const QString& text() const { return view.storage(); }
};

} // namespace

TEST(UndoHistory, CustomStepsJoinTheOpenGroupAndRegisterTheirInverse)
{
    ViewFixture f;
    f.set(QStringLiteral("old"), {0, 3});
    UndoHistory& history = f.view.undoHistory();
    QStringList log;
    history.onWillUndo = [&] { log << QStringLiteral("will undo"); };
    history.onDidUndo = [&] { log << QStringLiteral("did undo"); };
    history.onWillRedo = [&] { log << QStringLiteral("will redo"); };
    history.onDidRedo = [&] { log << QStringLiteral("did redo"); };
    // A swap registered while the typing happens, registering its reverse when run.
    std::function<void(bool)> swap = [&](bool back) {
        log << (back ? QStringLiteral("swap back") : QStringLiteral("swap"));
        // The step registered while an undo runs becomes the redo step, so redo calls swap(true)
        // and logs "swap back". Running that step registers swap(false) again as the undo step.
        history.registerUndo([&, back] { swap(!back); });
    };
    QTest::keyClicks(&f.view, QStringLiteral("n"));
    // The step is registered between the typed "n" and "ew", so it joins their open group. One
    // undo then reverts all three letters and runs swap(false) between the will and did hooks.
    history.registerUndo([&] { swap(false); });
    QTest::keyClicks(&f.view, QStringLiteral("ew"));
    f.view.undo();
    EXPECT_EQ(f.text(), QStringLiteral("old"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("will undo"), QStringLiteral("swap"),
                                QStringLiteral("did undo")}));
    log.clear();
    f.view.redo();
    EXPECT_EQ(f.text(), QStringLiteral("new"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("will redo"), QStringLiteral("swap back"),
                                QStringLiteral("did redo")}));
    // After the redo there is nothing left to redo, and the redone group can be undone again.
    EXPECT_FALSE(history.canRedo());
    EXPECT_TRUE(history.canUndo());
}

TEST(UndoHistory, ChangesThatComeToNothingLeaveNoStep)
{
    ViewFixture f;
    f.set(QStringLiteral("ab"), {1, 1});
    QTest::keyClicks(&f.view, QStringLiteral("x"));
    // Typing x and then deleting it brings the text back to "ab", so the view records no step.
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    EXPECT_FALSE(f.view.undoHistory().canUndo());
    // A selection typed over by the same letter.
    f.view.setSelectedRange({0, 1});
    QTest::keyClicks(&f.view, QStringLiteral("a"));
    EXPECT_EQ(f.text(), QStringLiteral("ab"));
    EXPECT_FALSE(f.view.undoHistory().canUndo());
    // Only what changed is undone.
    QTest::keyClicks(&f.view, QStringLiteral("yz"));
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    // The selection typed over by "a" leaves the caret at 1, so "yz" plus a backspace gives "ayb".
    // Undo removes only the net "y", and redo puts it back.
    f.view.undo();
    EXPECT_EQ(f.text(), QStringLiteral("ab"));
    f.view.redo();
    EXPECT_EQ(f.text(), QStringLiteral("ayb"));
}

/*
 * Drives a shown QuendrilTextView with real input: a plain or modified click on a link, the
 * pointer shape over links, a middle-click paste of the primary selection, and a drag that moves
 * the selection. Each test builds a ShownView, whose constructor hooks onOpenURL and onDraw to
 * record opened URLs and draws before it shows the widget. The test then waits for the window to
 * be exposed and sends events at points that pointAt computes from UTF-16 positions in the fixed
 * text. The paste test asserts that the clipboard supports a selection, and the drag test runs the
 * external xdotool program so that its pointer events pass through the X server.
 */
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "Eventually.h"
#include "ViewPoints.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ViewPoints::pointAt;

// A view with a link on its first line and plain text on its second, plus what its callbacks have
// recorded: every URL asked to open, in order, and the number of draws.
struct ShownView {
    QuendrilTextView view;
    QList<QUrl> opened;
    int draws = 0;
    const QString text = QStringLiteral("see https://example.org/x here\nplain text");

    ShownView()
    {
        // The callbacks are set before the text, so nothing the view reports while it loads and
        // shows is lost.
        view.onOpenURL = [this](const QUrl& url) { opened << url; };
        view.onDraw = [this] { ++draws; };
        view.setWholeText(text);
        view.resize(600, 300);
        view.show();
        view.activateWindow();
    }
    // UTF-16 index of the first occurrence of needle in the text, or -1 when it is absent; every
    // needle used here occurs.
    qsizetype at(const char* needle) const { return text.indexOf(QLatin1String(needle)); }
};

} // namespace

TEST(QuendrilTextView, OnlyAPlainClickOnALinkOpensIt)
{
    ShownView s;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.view));
    // Points are computed from text positions only after the view has drawn at least once.
    ASSERT_EVENTUALLY(s.draws > 0);
    QWidget* viewport = s.view.viewport();

    // A plain left click inside the link opens exactly its URL, once.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pointAt(s.view, s.at("example")));
    EXPECT_EQ(s.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});

    s.opened.clear();
    // A click on the plain second line comes first, so the Ctrl-click that follows is not a second
    // press at the same spot; neither click may open anything.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pointAt(s.view, s.at("plain") + 1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                      pointAt(s.view, s.at("example")));
    QTest::qWait(400); // no double click with the next press
    EXPECT_TRUE(s.opened.isEmpty());

    // A drag over the link selects and opens nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, pointAt(s.view, s.at("https")));
    QTest::mouseMove(viewport, pointAt(s.view, s.at("/x")));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pointAt(s.view, s.at("/x")));
    // A press and release at different points inside the link leave a non-empty selection rather
    // than opening the link.
    EXPECT_FALSE(s.view.selectedRange().isEmpty());
    EXPECT_TRUE(s.opened.isEmpty());
}

TEST(QuendrilTextView, PointingHandOverLinks)
{
    ShownView s;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.view));
    QWidget* viewport = s.view.viewport();
    // link() hit-tests a viewport point and gives no value off a link, also for a point in the
    // empty area to the right of and below the text.
    EXPECT_TRUE(s.view.link(pointAt(s.view, s.at("example"))).has_value());
    EXPECT_FALSE(s.view.link(pointAt(s.view, s.at("here"))).has_value());
    EXPECT_FALSE(s.view.link(QPoint(590, 280)).has_value()); // beside the text
    QTest::mouseMove(viewport, pointAt(s.view, s.at("example")));
    // The shape is set while the mouse-move event is handled, so the check polls until it arrives.
    EXPECT_EVENTUALLY_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(viewport, pointAt(s.view, s.at("plain")));
    EXPECT_EVENTUALLY_EQ(viewport->cursor().shape(), Qt::IBeamCursor);
}

TEST(QuendrilTextView, MiddleClickPastesThePrimarySelectionAsItIs)
{
    ShownView s;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.view));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The test can only run where the clipboard has a separate selection mode, as X11 does.
    ASSERT_TRUE(clipboard->supportsSelection());
    // A CR LF pair and a lone CR check that the paste keeps its line breaks unconverted.
    const QString selected = QStringLiteral("a\r\nb\rc");
    clipboard->setText(selected, QClipboard::Selection);
    // The selection is owned through the X server, so reading it back can take a moment.
    EXPECT_EVENTUALLY_EQ(clipboard->text(QClipboard::Selection), selected);
    const qsizetype at = s.at("plain");
    // The point 3 pixels left of the first character of "plain" puts the paste at the offset of
    // "plain" itself, where the expected text inserts it.
    QTest::mouseClick(s.view.viewport(), Qt::MiddleButton, {}, pointAt(s.view, at) - QPoint(3, 0));
    EXPECT_EQ(s.view.storage(), QString(s.text).insert(at, selected));
    // The paste is one undo step named Paste, and undoing it restores the loaded text exactly.
    EXPECT_EQ(s.view.undoHistory().undoActionName(), QStringLiteral("Paste"));
    s.view.undo();
    EXPECT_EQ(s.view.storage(), s.text);
}

TEST(QuendrilTextView, DraggingTheSelectionMovesIt)
{
    ShownView s;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.view));
    ASSERT_EVENTUALLY(s.draws > 0);
    const qsizetype from = s.at("here");
    // Selects the 4 units of "here" on the first line.
    s.view.setSelectedRange({from, from + 4});
    // Lets the view handle the new selection before the external tool starts pressing on it.
    QApplication::processEvents();
    // Real pointer events through the X server, which a drag needs: press on the selection,
    // move in steps to the start of "plain", release.
    const QPoint start = s.view.viewport()->mapToGlobal(pointAt(s.view, from + 1));
    const QPoint end =
        s.view.viewport()->mapToGlobal(pointAt(s.view, s.at("plain")) - QPoint(3, 0));
    QStringList arguments{QStringLiteral("mousemove"), QString::number(start.x()),
                          QString::number(start.y()), QStringLiteral("mousedown"),
                          QStringLiteral("1")};
    // Eight moves, each 0.05 s apart, go from start to end; the step p is start plus step eighths
    // of the way, so step 4 is the midpoint and step 8 is end.
    for (int step = 1; step <= 8; ++step) {
        const QPoint p = start + (end - start) * step / 8;
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05")
                  << QStringLiteral("mousemove") << QString::number(p.x())
                  << QString::number(p.y());
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup")
              << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(xdotool.waitForStarted());
    // Allows up to 10,000 ms for xdotool to finish its whole script before the result is checked.
    ASSERT_EVENTUALLY_WITHIN(xdotool.state() == QProcess::NotRunning, 10'000);
    // "here" has left the first line, so "x " is followed by the line break, and it now stands in
    // front of "plain".
    EXPECT_EVENTUALLY_EQ(s.view.storage(),
                         QStringLiteral("see https://example.org/x \nhereplain text"));
    // Removing and inserting form one undo step named Move.
    EXPECT_EQ(s.view.undoHistory().undoActionName(), QStringLiteral("Move"));
}

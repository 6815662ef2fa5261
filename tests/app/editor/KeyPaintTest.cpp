/*
 * Checks what the editor paints when keys and the colouring run. A draw hook counts the editor's
 * draws, and PaintedRegion collects the regions of the viewport's paint events. Each case shows a
 * real window, waits for it to be exposed and for the load's work to settle, and only then
 * installs the filter around the key or colouring run, so earlier paints are not counted. lineRect
 * turns a logical line into the viewport rectangle of its display lines. The painted region is
 * then compared with the rectangle of the edited line before and after the key.
 */
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

// A handled key is painted before the event loop runs again (the pause between keys that share
// a paint is timing and left out here).
TEST(KeyPaint, AKeyIsPaintedBeforeTheEventLoopRunsAgain)
{
    TextViewEditor editor(Settings{}, BuiltInThemes::mariana());
    editor.scrollView()->resize(500, 300);
    editor.scrollView()->show();
    // Paint events only reach a shown, exposed window, so every case waits for it first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.scrollView()));
    editor.load(QStringLiteral("one\ntwo\n"), 4, 0);
    // Lets the paints that follow the load pass before counting starts.
    QTest::qWait(50);
    int draws = 0;
    // keyClick returns without running the event loop again, so the single draw counted must come
    // from handling the key itself; the expected text shows the letter went in at offset 4.
    editor.textView()->onDraw = [&] { ++draws; };
    QTest::keyClick(editor.textView(), Qt::Key_A);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(editor.storage(), QStringLiteral("one\natwo\n"));
    // draws is declared after editor and so is destroyed first; clearing the hook keeps the
    // editor's teardown from calling a lambda that refers to it.
    editor.textView()->onDraw = nullptr;
}

namespace {

// Adds the region of every Paint event the filtered object gets; returning false lets the paint go
// on as usual.
class PaintedRegion : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The viewport's rectangle of the display lines of `line`, as they are now.
QRect lineRect(QuendrilTextView& view, qsizetype line)
{
    const ScintillaCalls& sci = view.scintilla();
    // The top is the y of the line's first position. The height is its count of display lines
    // times the text height, so a line wrapped into three display lines is three text heights tall
    // and as wide as the viewport.
    const long top = sci.pointYFromPosition(sci.positionFromLine(line));
    const qsizetype lines = sci.displayLineOf(line + 1) - sci.displayLineOf(line);
    return QRect(0, int(top), view.viewport()->width(), int(lines * sci.textHeight()));
}

} // namespace

// A typed edit inside one line repaints that line; one that moves other lines repaints them too.
TEST(KeyPaint, ATypedEditRepaintsWhatItChanged)
{
    struct Row {
        const char* name;
        bool wrap;
        int caretLine;
        bool atLineEnd;
        Qt::Key key;
        bool onlyTheLine; // else everything from the line down
    };
    const Row rows[] = {
        {"letter-in-a-line", false, 5, false, Qt::Key_A, true},
        {"backspace-in-a-line", false, 5, false, Qt::Key_Backspace, true},
        {"letter-in-a-wrapped-line", true, 5, false, Qt::Key_A, true},
        {"return-adds-a-line", false, 5, false, Qt::Key_Return, false},
        {"delete-joins-two-lines", false, 5, true, Qt::Key_Delete, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings;
        settings.wordWrap = row.wrap;
        TextViewEditor editor(settings, BuiltInThemes::mariana());
        editor.scrollView()->resize(500, 300);
        editor.scrollView()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.scrollView()));
        QString text;
        for (int i = 0; i < 40; ++i)
            text += row.wrap && i == row.caretLine
                        ? QStringLiteral("a long line that wraps, ").repeated(8) + QLatin1Char('\n')
                        : QStringLiteral("line %1 of a short sheet\n").arg(i);
        QuendrilTextView& view = *editor.textView();
        editor.load(text, 0, 0);
        const qsizetype lineStart = view.scintilla().positionFromLine(row.caretLine);
        const qsizetype caret =
            row.atLineEnd ? view.scintilla().lineEndPosition(row.caretLine) : lineStart + 6;
        view.setSelectedRange({caret, caret}); // ASCII: bytes are units
        view.setFocus();
        QTest::qWait(250); // the colouring and the background wrapping are done
        const QRect before = lineRect(view, row.caretLine);
        // A positive height shows the caret line lies inside the view and has been laid out.
        ASSERT_GT(before.height(), 0);
        PaintedRegion painted;
        view.viewport()->installEventFilter(&painted);
        QTest::keyClick(&view, row.key);
        QTest::qWait(50);
        view.viewport()->removeEventFilter(&painted);
        // Measured again after the key, because Return and Delete move the lines below.
        const QRect line = lineRect(view, row.caretLine);
        EXPECT_NE(view.storage(), text);
        EXPECT_TRUE(painted.region.contains(line)) << "the edited line is painted";
        if (row.onlyTheLine) {
            // An edit inside one line must keep its rectangle (no display line gained or lost) and
            // paint nothing outside it.
            EXPECT_EQ(line, before);
            EXPECT_TRUE(line.contains(painted.region.boundingRect()))
                << "painted " << painted.region.boundingRect().y() << "+"
                << painted.region.boundingRect().height() << ", the line is " << line.y() << "+"
                << line.height();
        } else {
            // From the edited line's top to the viewport's bottom: every line that moved.
            const QRect below(0, line.top(), view.viewport()->width(),
                              view.viewport()->height() - line.top());
            EXPECT_TRUE(painted.region.contains(below)) << "the lines below are painted";
        }
    }
}

// A letter that gives a wrapped line one more display line moves the lines below it: they are
// repainted as well.
TEST(KeyPaint, ALineThatWrapsOnceMoreRepaintsTheLinesBelow)
{
    Settings settings;
    settings.wordWrap = true;
    TextViewEditor editor(settings, BuiltInThemes::mariana());
    editor.scrollView()->resize(500, 300);
    editor.scrollView()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.scrollView()));
    QString text = QStringLiteral("x\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    QuendrilTextView& view = *editor.textView();
    // The caret starts after "x" at the end of the first line, so each W lengthens that line.
    editor.load(text, 1, 0);
    view.setFocus();
    QTest::qWait(250);
    const qsizetype heightBefore = view.scintilla().displayLineOf(1);
    ASSERT_EQ(heightBefore, 1);
    // Letters at the end of the first line until it takes a second display line.
    for (int typed = 0; typed < 400; ++typed) {
        PaintedRegion painted;
        view.viewport()->installEventFilter(&painted);
        QTest::keyClick(&view, Qt::Key_W);
        QTest::qWait(30);
        view.viewport()->removeEventFilter(&painted);
        // Still one display line: the next key is tried. The filter is made fresh for each key, so
        // only the key that wrapped is judged.
        if (view.scintilla().displayLineOf(1) == 1)
            continue;
        const QRect below(0, lineRect(view, 1).top(), view.viewport()->width(),
                          view.viewport()->height() - lineRect(view, 1).top());
        EXPECT_TRUE(painted.region.contains(below));
        return;
    }
    FAIL() << "the line never wrapped";
}

// The colouring that follows typing rewrites the colours and links of the visible part; what
// it leaves as it was is not painted again.
TEST(KeyPaint, TheColouringAfterAKeyRepaintsOnlyWhatChanged)
{
    struct Row {
        const char* name;
        QString line;
    };
    const Row rows[] = {
        {"links", QStringLiteral("line %1 see https://example.org/%1 for more\n")},
        {"json", QStringLiteral("    {\"id\": %1, \"name\": \"item %1\", \"ok\": true},\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings;
        settings.wordWrap = false;
        TextViewEditor editor(settings, BuiltInThemes::mariana());
        editor.scrollView()->resize(500, 300);
        editor.scrollView()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.scrollView()));
        QString text = QStringLiteral("[\n");
        for (int i = 0; i < 300; ++i)
            text += row.line.arg(i);
        text += QStringLiteral("    {}\n]\n");
        QuendrilTextView& view = *editor.textView();
        editor.load(text, 0, 0);
        const ScintillaCalls& sci = view.scintilla();
        const qsizetype caret = sci.positionFromLine(105) + 6;
        view.setSelectedRange({caret, caret});
        view.setFocus();
        QTest::qWait(200);
        // The visible window is scrolled and coloured before the key, so the later run has only
        // the key's change to apply.
        sci.setFirstVisibleLine(100);
        editor.highlighter().run();
        QTest::qWait(50);
        ASSERT_EQ(sci.firstVisibleLine(), 100);
        QTest::keyClick(&view, Qt::Key_A);
        QTest::qWait(30);
        ASSERT_NE(view.storage(), text);
        ASSERT_EQ(sci.firstVisibleLine(), 100);
        // Typing leaves the colouring pending; it is then run directly, with the filter in place.
        ASSERT_TRUE(editor.highlighter().isPending());
        PaintedRegion painted;
        view.viewport()->installEventFilter(&painted);
        editor.highlighter().run();
        QTest::qWait(50);
        view.viewport()->removeEventFilter(&painted);
        ASSERT_EQ(sci.firstVisibleLine(), 100);
        EXPECT_TRUE(painted.region.isEmpty() ||
                    lineRect(view, 105).contains(painted.region.boundingRect()))
            << "painted " << painted.region.boundingRect().y() << "+"
            << painted.region.boundingRect().height();
    }
}

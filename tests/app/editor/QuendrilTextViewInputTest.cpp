#include "QuendrilPad/editor/QuendrilTextView.h"

#include "QuendrilPad/editor/TextViewClient.h"
#include "Eventually.h"
#include "ViewPoints.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A view whose reported edits are replayed on a copy of its text, so that a test sees whether
// what the view reports (what reaches the sheet) is what it shows.
struct InputFixture : TextViewClient {
    QuendrilTextView view;
    QString shadow;
    QList<TextEdit> edits;

    InputFixture()
    {
        view.resize(600, 400);
        view.setClient(this);
    }
    ~InputFixture() { view.setClient(nullptr); }
    void textWillChange(const TextEdit& edit) override
    {
        edits << edit;
        shadow = edit.applied(shadow);
    }
    void set(const QString& text, TextRange selection)
    {
        view.setWholeText(text);
        view.setSelectedRange(selection);
        shadow = text;
        edits.clear();
    }
    // The text Scintilla holds and draws.
    QString shown() const
    {
        const qsizetype bytes = view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const auto* buffer = reinterpret_cast<const char*>(
            view.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        return QString::fromUtf8(buffer, bytes);
    }
    // The ranges Scintilla highlights, in UTF-16 units.
    QList<TextRange> highlighted() const
    {
        QList<TextRange> ranges;
        const long count = view.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS);
        for (long i = 0; i < count; ++i) {
            const auto n = static_cast<unsigned long>(i);
            const qsizetype start =
                view.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNSTART, n);
            const qsizetype end = view.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNEND, n);
            ranges << TextRange{view.positions().toUnits(start), view.positions().toUnits(end)};
        }
        return ranges;
    }
    QVariant query(Qt::InputMethodQuery query)
    {
        QInputMethodQueryEvent event(query);
        QCoreApplication::sendEvent(&view, &event);
        return event.value(query);
    }
};

} // namespace

void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << '[' << range.lower << ", " << range.upper << ')';
}

void PrintTo(const TextEdit& edit, std::ostream* out)
{
    PrintTo(edit.range, out);
    *out << " by \"" << edit.replacement.toStdString() << '"';
}

// Scintilla makes a rectangle of Alt+Shift with the arrows, Home, End and the page keys, and of
// a drag with Ctrl held (Alt on other systems), while the view edits one stream: what is
// highlighted must be what typing replaces.
TEST(QuendrilTextView, NoRectangleFromKeysOrDrags)
{
    const QString text = QStringLiteral("abc\ndef\nghi");
    const Qt::KeyboardModifiers rect = Qt::AltModifier | Qt::ShiftModifier;
    struct Row {
        const char* name;
        std::vector<Qt::Key> keys;
    };
    const Row rows[] = {
        {"down", {Qt::Key_Down}},
        {"up", {Qt::Key_Up}},
        {"page down", {Qt::Key_PageDown}},
        {"page up", {Qt::Key_PageUp}},
        {"down, then right", {Qt::Key_Down, Qt::Key_Right}},
        {"up, then left", {Qt::Key_Up, Qt::Key_Left}},
        {"up, then home", {Qt::Key_Up, Qt::Key_Home}},
        {"down, then end", {Qt::Key_Down, Qt::Key_End}},
    };
    const auto typeAndCheck = [&](InputFixture& f) {
        const TextRange selection = f.view.selectedRange();
        EXPECT_EQ(f.highlighted(), QList<TextRange>{selection});
        QTest::keyClick(&f.view, Qt::Key_X);
        QString expected = text;
        expected.replace(selection.lower, selection.length(), QStringLiteral("x"));
        EXPECT_EQ(f.view.storage(), expected);
        EXPECT_EQ(f.shown(), expected);
        EXPECT_EQ(f.shadow, expected);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputFixture f;
        f.set(text, {5, 5}); // after "d"
        for (const Qt::Key key : row.keys)
            QTest::keyClick(&f.view, key, rect);
        typeAndCheck(f);
    }
    {
        SCOPED_TRACE("ctrl-drag from after a to after e");
        InputFixture f;
        f.set(text, {0, 0});
        QWidget* viewport = f.view.viewport();
        const QPoint from = ViewPoints::pointAt(f.view, 1) - QPoint(2, 0);
        const QPoint to = ViewPoints::pointAt(f.view, 6) - QPoint(2, 0);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::ControlModifier, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::ControlModifier, to);
        EXPECT_EQ(f.view.selectedRange(), (TextRange{1, 6}));
        typeAndCheck(f);
    }
}

// Scintilla's own load stops at the first NUL; the rest would be saved without being shown.
// Up and Down aim for where the caret was last put, by a key or by the program (Go to Line, a
// search's match), as in any editor; Scintilla keeps that place only of its own moves. Lines of
// one letter, so that a column is a place in any font.
TEST(QuendrilTextView, UpAndDownKeepTheColumnTheCaretWasLastPutAt)
{
    struct Row {
        const char* name;
        QString text;
        TextRange caret;
        std::function<void(QuendrilTextView&)> act;
        qsizetype afterUp;
    };
    const Row rows[] = {
        {"typed", QStringLiteral("xxxxxxxx"), {8, 8},
         [](QuendrilTextView& v) {
             QTest::keyClick(&v, Qt::Key_Return);
             QTest::keyClicks(&v, QStringLiteral("xx"));
         },
         2},
        {"deleted", QStringLiteral("xxxxxxxx\nxxx"), {12, 12},
         [](QuendrilTextView& v) { QTest::keyClick(&v, Qt::Key_Backspace); }, 2},
        {"typed line by line", QString(), {0, 0},
         [](QuendrilTextView& v) {
             for (const char* line : {"aaa", "bbb", "ccc"}) {
                 QTest::keyClicks(&v, QString::fromLatin1(line));
                 QTest::keyClick(&v, Qt::Key_Return);
             }
             QTest::keyClicks(&v, QStringLiteral("ddd"));
             QTest::keyClick(&v, Qt::Key_Up);
         },
         7},
        {"put by the program", QStringLiteral("xxxx\nxxxx\nxxxx"), {0, 0},
         [](QuendrilTextView& v) { v.setSelectedRange({12, 12}); }, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputFixture f;
        f.set(row.text, row.caret);
        row.act(f.view);
        QTest::keyClick(&f.view, Qt::Key_Up);
        EXPECT_EQ(f.view.selectedRange(), (TextRange{row.afterUp, row.afterUp}));
    }
}

TEST(QuendrilTextView, TextsHoldingNulsLoadWhole)
{
    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        {"at the start", QString::fromUtf16(u"\0abc", 4)},
        {"in the middle", QString::fromUtf16(u"ab\0c\nd", 6)},
        {"at the end", QString::fromUtf16(u"abc\0", 4)},
        {"beside wide characters", QString::fromUtf16(u"\u00e9\0\U0001F600\0\u00e9", 6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputFixture f;
        f.set(row.text, {0, 0});
        EXPECT_EQ(f.view.SendScintilla(QsciScintillaBase::SCI_GETLENGTH), row.text.toUtf8().size());
        EXPECT_EQ(f.shown(), row.text);
        EXPECT_EQ(f.view.positions().unitLength(), row.text.size());
        EXPECT_EQ(f.view.textIn({0, row.text.size()}), row.text);
        // Selecting all takes the whole text, so typing over it replaces all of it.
        QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&f.view, Qt::Key_Z);
        EXPECT_EQ(f.edits, (QList<TextEdit>{{{0, row.text.size()}, QStringLiteral("z")}}));
        EXPECT_EQ(f.view.storage(), QStringLiteral("z"));
        EXPECT_EQ(f.shown(), QStringLiteral("z"));
    }
}

// Input methods delete around the caret with an empty commit and a replacement (IBus, fcitx
// and Wayland's text input do), counted in UTF-16 units from the caret.
TEST(QuendrilTextView, InputMethodEditsApplyAroundTheCaret)
{
    const QString text = QStringLiteral("a\u00e9\U0001F600b");
    struct Row {
        const char* name;
        QString commit;
        int start;
        int length;
        QString expected;
        qsizetype caret;
    };
    const Row rows[] = {
        {"plain commit", QStringLiteral("\u00fc"), 0, 0, QStringLiteral("a\u00e9\U0001F600\u00fcb"),
         5},
        {"delete the unit before, half a pair, takes the pair", QString(), -1, 1,
         QStringLiteral("a\u00e9b"), 2},
        {"replace the pair before", QStringLiteral("X"), -2, 2, QStringLiteral("a\u00e9Xb"), 3},
        {"delete three units before", QString(), -3, 3, QStringLiteral("ab"), 1},
        {"delete the unit after", QString(), 0, 1, QStringLiteral("a\u00e9\U0001F600"), 4},
        {"replacement reaching past the start", QString(), -9, 6,
         QStringLiteral("\u00e9\U0001F600b"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputFixture f;
        f.set(text, {4, 4}); // before "b"
        QInputMethodEvent event;
        event.setCommitString(row.commit, row.start, row.length);
        QCoreApplication::sendEvent(&f.view, &event);
        EXPECT_EQ(f.view.storage(), row.expected);
        EXPECT_EQ(f.shown(), row.expected);
        EXPECT_EQ(f.shadow, row.expected);
        EXPECT_EQ(f.view.selectedRange(), (TextRange{row.caret, row.caret}));
        EXPECT_EQ(f.view.undoHistory().undoActionName(), QStringLiteral("Typing"));
    }
}

// What an input method reads around the caret, in the units it counts in.
TEST(QuendrilTextView, InputMethodsSeeTheCaretsLineInUnits)
{
    const QString text = QStringLiteral("\u00e9\u00e9\nz\u00e9\U0001F600ab\r\nnext");
    struct Row {
        const char* name;
        TextRange selection;
        bool caretAtLower;
        int cursor;
        int anchor;
        QString selected;
    };
    const Row rows[] = {
        {"caret after a", {8, 8}, false, 5, 5, QString()},
        {"selection forward", {4, 8}, false, 5, 1, QStringLiteral("\u00e9\U0001F600a")},
        {"selection backward", {4, 8}, true, 1, 5, QStringLiteral("\u00e9\U0001F600a")},
        {"caret at the line end", {9, 9}, false, 6, 6, QString()},
        {"selection from the line before",
         {1, 8},
         false,
         5,
         0,
         QStringLiteral("z\u00e9\U0001F600a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputFixture f;
        f.set(text, {0, 0});
        const qsizetype lower = f.view.positions().toBytes(row.selection.lower);
        const qsizetype upper = f.view.positions().toBytes(row.selection.upper);
        if (row.caretAtLower)
            f.view.scintilla().setSelection(upper, lower);
        else
            f.view.scintilla().setSelection(lower, upper);
        EXPECT_EQ(f.query(Qt::ImSurroundingText).toString(), QStringLiteral("z\u00e9\U0001F600ab"));
        EXPECT_EQ(f.query(Qt::ImCursorPosition).toInt(), row.cursor);
        EXPECT_EQ(f.query(Qt::ImAnchorPosition).toInt(), row.anchor);
        EXPECT_EQ(f.query(Qt::ImCurrentSelection).toString(), row.selected);
    }
    {
        SCOPED_TRACE("a long line is shown around the caret");
        const QString line =
            QString(20000, u'x') + QStringLiteral("\u00e9\U0001F600") + QString(20000, u'y');
        InputFixture f;
        f.set(line, {20003, 20003});
        const QString around = f.query(Qt::ImSurroundingText).toString();
        const int cursor = f.query(Qt::ImCursorPosition).toInt();
        EXPECT_LT(around.size(), line.size());
        EXPECT_EQ(around.left(cursor).right(4), QStringLiteral("x\u00e9\U0001F600"));
        EXPECT_EQ(around.mid(cursor, 2), QStringLiteral("yy"));
    }
}

// Scintilla itself tells the input method nothing after the focus comes in, so it would go on
// working on the line and position the caret had then.
TEST(QuendrilTextView, InputMethodsAreToldWhenTheCaretMoves)
{
    InputFixture f;
    f.set(QStringLiteral("abc"), {0, 0});
    f.view.show();
    f.view.activateWindow();
    f.view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
    ASSERT_EQ(QGuiApplication::focusObject(), &f.view);
    QTest::qWait(50); // past what the focus coming in sets off
    QSignalSpy told(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    QTest::keyClick(&f.view, Qt::Key_Right);
    EXPECT_EVENTUALLY(told.count() > 0);
    EXPECT_EQ(f.query(Qt::ImCursorPosition).toInt(), 1);
}

// A composition is drawn at the caret while it lasts, and never goes into the text.
TEST(QuendrilTextView, ACompositionIsShownAtTheCaretOutsideTheText)
{
    InputFixture f;
    f.set(QStringLiteral("ab\ncd"), {2, 2});
    f.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    const int x = int(f.view.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 2L));
    const int y = int(f.view.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 2L));
    const int height = int(f.view.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    const QRect after(x + 3, y, 60, height); // clear of the caret
    const auto inkAfterCaret = [&] {
        const QImage image = f.view.viewport()->grab().toImage();
        const QRgb ground = image.pixel(image.width() - 5, image.height() - 5);
        int ink = 0;
        for (int row = after.top(); row <= after.bottom(); ++row)
            for (int column = after.left(); column <= after.right(); ++column)
                ink += image.pixel(column, row) != ground;
        return ink;
    };
    ASSERT_EQ(inkAfterCaret(), 0);

    QInputMethodEvent composing(QStringLiteral("WWW"), {});
    QCoreApplication::sendEvent(&f.view, &composing);
    EXPECT_GT(inkAfterCaret(), 0);
    EXPECT_EQ(f.view.storage(), QStringLiteral("ab\ncd"));
    EXPECT_TRUE(f.edits.isEmpty());

    QInputMethodEvent cancelled;
    QCoreApplication::sendEvent(&f.view, &cancelled);
    EXPECT_EQ(inkAfterCaret(), 0);
    EXPECT_TRUE(f.edits.isEmpty());
}

#include "QuendrilPad/editor/QuendrilTextView.h"

#include "QuendrilPad/editor/TextViewClient.h"
#include "ViewPoints.h"

#include <QTest>

#include <gtest/gtest.h>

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

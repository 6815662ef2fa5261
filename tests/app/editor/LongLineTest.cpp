/*
 * Checks how the editor treats lines longer than H::longLineLimit. Instead of colouring such a
 * line, the highlighter cuts it into short runs of layout-piece styles and gives it no link
 * underline, while short lines keep their colours. The fixture reads a line's style byte at each
 * position through SendScintilla, and the tests compare those bytes before and after edits, keys
 * and colouring runs. Others check that the text survives a five-million-unit line, that wrapping
 * breaks only between words, that piece styles match plain text, and that an edit's partial
 * relayout gives the positions a full one does.
 */
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include <QTest>

#include <random>

#include <gtest/gtest.h>

namespace {

using H = JSONHighlighter;

// Minified JSON on one line, at least `length` units long, with a link in it.
QString longJSONLine(qsizetype length, const QString& item = QStringLiteral("item"))
{
    // Starts with a link, so a test can check that no underline is given inside a long line. Items
    // are added until the length is reached, and the closing "{}]" comes on top of that.
    QString text = QStringLiteral("[\"https://example.com/a\",");
    int i = 0;
    for (; text.size() < length; ++i)
        text += QStringLiteral("{\"id\":%1,\"name\":\"%2 %3\",\"ok\":true},")
                    .arg(i)
                    .arg(item)
                    .arg(i * 7919 % 100'003);
    return text + QStringLiteral("{}]");
}

struct LongLineFixture {
    explicit LongLineFixture(bool wrap = true)
        : editor(settings(wrap), BuiltInThemes::mariana())
    {
        editor.scrollView()->resize(700, 500);
        editor.scrollView()->show();
    }
    static Settings settings(bool wrap)
    {
        Settings s;
        s.wordWrap = wrap;
        return s;
    }
    QuendrilTextView& view() { return *editor.textView(); }
    // Casts the wParam to unsigned long for SendScintilla and returns Scintilla's result as a
    // long.
    long sci(unsigned int message, long w = 0, long l = 0)
    {
        return view().SendScintilla(message, static_cast<unsigned long>(w), l);
    }
    // The style bytes of one Scintilla line.
    QByteArray lineStyles(long line)
    {
        const long start = sci(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long end = sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        QByteArray styles;
        styles.reserve(end - start);
        for (long p = start; p < end; ++p)
            styles.append(char(sci(QsciScintillaBase::SCI_GETSTYLEAT, p)));
        return styles;
    }
    // True when any byte of the line carries the link underline indicator.
    bool linkInLine(long line)
    {
        const long start = sci(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long end = sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        for (long p = start; p < end; ++p)
            if (view().scintilla().hasIndicator(ScintillaCalls::Indicator::linkUnderline, p))
                return true;
        return false;
    }
    TextViewEditor editor;
};

// The longest stretch of equal neighbouring bytes; {1,1,2,2,2} gives 3 and an empty array gives 0.
int longestRun(const QByteArray& styles)
{
    int longest = 0, run = 0;
    for (qsizetype i = 0; i < styles.size(); ++i) {
        run = i > 0 && styles[i] == styles[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST(LongLines, AFiveMillionUnitLineLoadsAndTakesAKeyWithItsTextIntact)
{
    LongLineFixture f;
    // A CR LF and a line holding U+2028 follow the long line, so the comparisons also cover the
    // text after it.
    const QString text = longJSONLine(5'000'000) + QStringLiteral("\r\nafter\u2028end");
    f.editor.load(text, 2'500'000, 0);
    // load put the caret at 2,500,000, which is why the x is expected at that offset.
    QTest::keyClick(&f.view(), Qt::Key_X);
    QString expected = text;
    expected.insert(2'500'000, QLatin1Char('x'));
    EXPECT_TRUE(f.editor.storage() == expected);
    // Scintilla's own UTF-8 buffer is decoded and compared as well as the editor's copy.
    const char* bytes =
        reinterpret_cast<const char*>(f.sci(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    EXPECT_TRUE(QString::fromUtf8(bytes, f.sci(QsciScintillaBase::SCI_GETLENGTH)) == expected);
    // The colouring run must leave the text as it is.
    f.editor.highlighter().run();
    EXPECT_TRUE(f.editor.storage() == expected);
}

TEST(LongLines, LongLinesAreCutIntoShortPlainPiecesWithoutColours)
{
    struct Case {
        const char* name;
        QString item;
    };
    const Case cases[] = {
        {"ascii", QStringLiteral("item")},
        {"outside ASCII", QStringLiteral("\u00e9\u6f22\U0001F600e\u0301")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongLineFixture f;
        const QString longLine = longJSONLine(3 * H::longLineLimit, c.item);
        f.editor.load(QStringLiteral("{\"key\": \"https://example.com/b\"}\n") + longLine +
                          QStringLiteral("\n"),
                      0, 0);
        f.editor.highlighter().run();
        EXPECT_TRUE(f.linkInLine(0));
        EXPECT_EQ(f.lineStyles(0).count(char(H::jsonKey)), 5);
        const QByteArray styles = f.lineStyles(1);
        ASSERT_GT(styles.size(), H::longLineLimit);
        // Every byte of the long line has a layout-piece style; none is coloured as JSON.
        EXPECT_TRUE(std::all_of(styles.begin(), styles.end(), [](char s) {
            return s >= H::layoutPieceFirst && s <= H::layoutPieceLast;
        }));
        // Scintilla caches the widths of pieces under 30 bytes only.
        EXPECT_LT(longestRun(styles), 30);
        // The long line starts with a link, but it is not underlined.
        EXPECT_FALSE(f.linkInLine(1));
    }
}

// Text put into a long line across a line break is not cut by the edit; the colouring cuts the
// part of the line in its window.
TEST(LongLines, TheColouringCutsTheVisiblePartOfALongLineAfterAnEditAcrossLines)
{
    LongLineFixture f(false);
    const QString text = longJSONLine(20 * H::longLineLimit);
    f.editor.load(text, 0, 0);
    f.editor.highlighter().run();
    const qsizetype at = 10 * H::longLineLimit;
    f.view().setSelectedRange({at, at});
    f.view().insertPlain(QStringLiteral("\n") + longJSONLine(3 * H::longLineLimit, "pasted"));
    const QByteArray before = f.lineStyles(1);
    // insertPlain does not cut the new line: before the colouring it still holds a run longer than
    // the limit.
    ASSERT_GT(longestRun(before), H::longLineLimit);
    f.editor.highlighter().run();
    const QByteArray after = f.lineStyles(1);
    const qsizetype pasted = 3 * H::longLineLimit;
    EXPECT_LT(longestRun(after.left(pasted)), 30);
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + pasted, [](char s) {
        return s >= H::layoutPieceFirst && s <= H::layoutPieceLast;
    }));
    // The pieces at the far end stay as the load cut them.
    EXPECT_EQ(after.right(2 * H::longLineLimit), before.right(2 * H::longLineLimit));
}

// A long line is cut into pieces of different styles; wrapped, it still breaks only between words.
TEST(LongLines, AWrappedLongLineOfProseBreaksBetweenWords)
{
    LongLineFixture f(true);
    QString text;
    // Prose with a two-byte é in every phrase, repeated until it is twice the limit.
    for (int i = 0; text.size() < 2 * H::longLineLimit; ++i)
        text += QStringLiteral("caf\u00e9 quick brown%1 fox ").arg(i % 97);
    f.editor.load(text, 0, 0);
    f.editor.highlighter().run();
    const long end = f.sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, 0);
    // Wrapping runs in the background after a load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sci(QsciScintillaBase::SCI_WRAPCOUNT, 0) > 100; }));
    const char* bytes = reinterpret_cast<const char*>(f.sci(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    int insideWords = 0;
    long previousY = f.sci(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, 0);
    // A change of y between two neighbouring bytes marks the start of a new display line; it is
    // counted as a break inside a word when neither byte is a space.
    for (long p = 1; p < end; ++p) {
        const long y = f.sci(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, p);
        if (y != previousY && bytes[p - 1] != ' ' && bytes[p] != ' ')
            ++insideWords;
        previousY = y;
    }
    EXPECT_EQ(insideWords, 0);
}

TEST(LongLines, PieceStylesLookLikePlainText)
{
    LongLineFixture f;
    // Settings and theme are applied again, so the piece styles are checked as apply leaves them.
    f.editor.apply(LongLineFixture::settings(true), BuiltInThemes::mariana());
    for (int style = H::layoutPieceFirst; style <= H::layoutPieceLast; ++style) {
        SCOPED_TRACE(style);
        // Foreground, background, fractional size, bold and italic must all equal the plain
        // style's.
        for (unsigned int message :
             {QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::SCI_STYLEGETBACK,
              QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, QsciScintillaBase::SCI_STYLEGETBOLD,
              QsciScintillaBase::SCI_STYLEGETITALIC})
            EXPECT_EQ(f.sci(message, style), f.sci(message, H::plain)) << message;
        // Zeroed buffers, so each font name read into them ends in a terminator for EXPECT_STREQ.
        char font[256] = {}, plainFont[256] = {};
        f.view().SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT,
                               static_cast<unsigned long>(style), font);
        f.view().SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT,
                               static_cast<unsigned long>(H::plain), plainFont);
        EXPECT_STREQ(font, plainFont);
    }
}

TEST(LongLines, AnEditChangesOnlyThePiecesNearIt)
{
    LongLineFixture f(false);
    const QString text = longJSONLine(4 * H::longLineLimit);
    f.editor.load(text, 0, 0);
    f.editor.highlighter().run();
    const QByteArray before = f.lineStyles(0);
    const qsizetype at = text.size() / 2;
    f.view().setSelectedRange({at, at});
    // One ASCII byte typed in the middle, so the line grows by exactly one byte.
    f.view().insertTyping(QStringLiteral("x"));
    f.editor.highlighter().run();
    const QByteArray after = f.lineStyles(0);
    ASSERT_EQ(after.size(), before.size() + 1);
    // Pieces are found from the start of the line, so those before the edit are unchanged, and
    // those after it fall back into step (shifted by the inserted byte) within a few pieces.
    EXPECT_EQ(after.left(at - 30), before.left(at - 30));
    EXPECT_EQ(after.mid(at + 200), before.mid(at + 199));
}

// A key in a long line cuts the pieces around it at once, as the colouring would, so that the
// colouring afterwards changes nothing and the line is not laid out again for it.
TEST(LongLines, AKeyLeavesThePiecesAsTheColouringCutsThem)
{
    struct Row {
        const char* name;
        double at; // where in the line, as a fraction of it
        bool backspace;
    };
    const Row rows[] = {
        {"letter-in-the-middle", 0.5, false},
        {"backspace-in-the-middle", 0.5, true},
        {"letter-at-the-start", 0.0, false},
        {"backspace-near-the-end", 0.999, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LongLineFixture f(false);
        const QString text = longJSONLine(4 * H::longLineLimit);
        f.editor.load(text, 0, 0);
        f.editor.highlighter().run();
        // The offset as a fraction of the text; at 0.999 a backspace still has a character before
        // it.
        const qsizetype at = qsizetype(double(text.size()) * row.at);
        f.view().setSelectedRange({at, at});
        if (row.backspace)
            f.view().deleteBackward();
        else
            f.view().insertTyping(QStringLiteral("x"));
        const QByteArray afterKey = f.lineStyles(0);
        // The text is ASCII, so the bytes of styles move by exactly the one unit typed or deleted.
        ASSERT_EQ(afterKey.size(), text.size() + (row.backspace ? -1 : 1));
        f.editor.highlighter().run();
        // The colouring run must find nothing to change in the pieces the key cut.
        EXPECT_EQ(afterKey, f.lineStyles(0));
    }
}

// Typing into a long line lays out only the part of it that changed and moves the rest; the
// positions and sublines must be those a layout of the whole line gives.
TEST(LongLines, EditsInALongLineLayItOutAsAWholeLayoutWould)
{
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrap on" : "wrap off");
        LongLineFixture f(wrap);
        // Characters of two to four bytes, and a tab (whose width depends on where it starts)
        // near the start; one more is typed halfway.
        const QString text = QStringLiteral("\t") +
                             longJSONLine(60'000, QStringLiteral("it\u00e9m \U0001F600"));
        // "first line\n" is 11 units and "\nlast line" is 10, which is where lineStart = 11 and
        // the minus 10 below come from.
        f.editor.load(QStringLiteral("first line\n") + text + QStringLiteral("\nlast line"), 20, 0);
        f.editor.highlighter().run();
        QTest::qWait(20);
        const long line = 1;
        // Collects (x, y) points every 97 bytes across the whole line, then at every byte within
        // 300 of the given range. The last entry holds the line's count of display lines.
        auto sample = [&](long from, long to) {
            std::vector<std::pair<long, long>> points;
            const long start = f.sci(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
            const long end = f.sci(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
            auto add = [&](long p) {
                // The start of the character that holds byte p, so a byte inside a multi-byte
                // character is sampled at its character's start.
                p = f.sci(QsciScintillaBase::SCI_POSITIONBEFORE, p + 1);
                points.emplace_back(f.sci(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, p),
                                    f.sci(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, p));
            };
            for (long p = start; p <= end; p += 97)
                add(p);
            for (long p = std::max(start, from - 300); p <= std::min(end, to + 300); ++p)
                add(p);
            points.emplace_back(f.sci(QsciScintillaBase::SCI_WRAPCOUNT, line), 0);
            return points;
        };
        std::mt19937 random(7);
        const QStringList inserts = {QStringLiteral("x"), QStringLiteral("\u00e9"),
                                     QStringLiteral("\U0001F600"), QStringLiteral("ab cd"),
                                     QStringLiteral("\"k\":1,")};
        for (int edit = 0; edit < 60; ++edit) {
            SCOPED_TRACE(edit);
            const qsizetype lineStart = 11;
            const qsizetype lineLength = f.view().length() - lineStart - 10;
            qsizetype at = lineStart + qsizetype(random() % quint32(lineLength));
            // A start on the low half of a surrogate pair steps back one unit, so no edit splits
            // the emoji.
            if (at > 0 && QChar::isLowSurrogate(f.view().storageMid(at, 1)[0].unicode()))
                --at;
            // Edit 30 types a tab, whose width depends on the column it lands in, so every later
            // edit moves it.
            if (edit == 30) {
                f.view().setSelectedRange({at, at});
                f.view().insertTyping(QStringLiteral("\t"));
            } else if (random() % 3 == 0) {
                // A selection of one to three units, stretched past a low surrogate so the
                // deletion takes the whole pair.
                qsizetype end = at + 1 + qsizetype(random() % 3);
                if (QChar::isLowSurrogate(f.view().storageMid(end, 1)[0].unicode()))
                    ++end;
                f.view().setSelectedRange({at, end});
                f.view().deleteBackward();
            } else {
                f.view().setSelectedRange({at, at});
                f.view().insertTyping(inserts[random() % inserts.size()]);
            }
            // The colouring runs after every fourth edit, so points are sampled both with
            // colouring pending and after it.
            if (edit % 4 == 3)
                f.editor.highlighter().run();
            const long caret = f.sci(QsciScintillaBase::SCI_GETCURRENTPOS);
            const auto partial = sample(caret - 8, caret + 8);
            // Changing a style's attributes lays every line out afresh.
            f.sci(QsciScintillaBase::SCI_STYLESETBOLD, 0,
                  f.sci(QsciScintillaBase::SCI_STYLEGETBOLD, 0));
            const auto whole = sample(caret - 8, caret + 8);
            ASSERT_EQ(partial.size(), whole.size());
            int differing = 0;
            // x may differ by one pixel; y, and the display line count stored in the last entry,
            // must match exactly.
            for (size_t i = 0; i < whole.size(); ++i)
                if (std::abs(partial[i].first - whole[i].first) > 1 ||
                    partial[i].second != whole[i].second)
                    ++differing;
            ASSERT_EQ(differing, 0) << "of " << whole.size() << " points";
        }
    }
}

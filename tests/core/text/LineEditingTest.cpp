/*
 * Tests the LineEditing commands (duplicate, delete, move, indent, outdent, join, new lines,
 * Backspace and Delete) and the helpers that find lines, blocks and line starts. Most cases are
 * rows of marked text. marked() turns "|" or "[...]" into plain text plus a TextRange, runRows
 * hands that to a command, and shown() applies the returned edit and marks the returned selection,
 * so each expectation reads as the user would see it. The line rules cover LF, a lone CR, CR LF as
 * one terminator, NEL and the two Unicode separators. A final seeded random test checks that every
 * command gives an edit range inside the old text and a selection inside the new text.
 */
#include "QuendrilCore/text/LineEditing.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace LineEditing;

// The text after the edit, with the selection marked: "[" and "]" around a selection, "|" for a
// caret, so a row reads as what the user sees.
QString shown(QStringView text, const EditResult& result)
{
    // The selection refers to the text after the edit, so the edit is applied before any marker
    // goes in.
    QString after = result.edit.applied(text);
    const TextRange s = result.selection;
    if (s.isEmpty())
        return after.insert(s.lower, u'|');
    // The closing marker goes in first so that lower still points at the right place. For "abc"
    // with {1, 2}, "]" at 2 gives "ab]c", and then "[" at 1 gives "a[b]c".
    after.insert(s.upper, u']');
    return after.insert(s.lower, u'[');
}

// Reads a row's input: the text with "|" for a caret or "[...]" for a selection.
struct Marked {
    QString text;
    TextRange selection;
};

Marked marked(const QString& input)
{
    // The text starts as the whole input, markers included, and each branch removes its own
    // markers.
    Marked m{input, {}};
    if (const qsizetype caret = input.indexOf(u'|'); caret >= 0) {
        m.text.remove(caret, 1);
        m.selection = {caret, caret};
        return m;
    }
    // Each row without "|" is expected to hold both "[" and "]".
    const qsizetype open = input.indexOf(u'['), close = input.indexOf(u']');
    // "]" is removed before "[" so that open still indexes the text. upper is close - 1 because
    // removing "[" shifts it left by one. For "a[bc]d": open 1 and close 4 give "abcd" with {1,
    // 3}.
    m.text.remove(close, 1);
    m.text.remove(open, 1);
    m.selection = {open, close - 1};
    return m;
}

struct Row {
    const char* name;
    QString input;
    QString expected;
};

// Taking a std::function lets a row set run either a command itself or a lambda that fixes an
// extra argument or unwraps an optional result.
void runRows(const std::vector<Row>& rows,
             const std::function<EditResult(QStringView, TextRange)>& command)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Marked m = marked(row.input);
        EXPECT_EQ(shown(m.text, command(m.text, m.selection)), row.expected);
    }
}

} // namespace

// A line's range includes its terminator. A position just after a final terminator gives an empty
// line at the end, as in "a\n" at 2 giving {2, 2}. A position between CR and LF still belongs to
// the line that the pair ends.
TEST(LineEditing, LineRulesKnowEveryTerminator)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype position;
        TextRange line;
    } rows[] = {
        {"first line with LF", u"ab\ncd"_qs, 1, {0, 3}},
        {"at the LF itself", u"ab\ncd"_qs, 2, {0, 3}},
        {"after the LF", u"ab\ncd"_qs, 3, {3, 5}},
        {"CR alone ends a line", u"ab\rcd"_qs, 1, {0, 3}},
        {"CR LF is one terminator", u"ab\r\ncd"_qs, 1, {0, 4}},
        {"between CR and LF", u"ab\r\ncd"_qs, 3, {0, 4}},
        {"NEL", u"a\u0085b"_qs, 0, {0, 2}},
        {"line separator", u"a\u2028b"_qs, 2, {2, 3}},
        {"paragraph separator", u"a\u2029b"_qs, 1, {0, 2}},
        {"end of a text ending with a terminator", u"a\n"_qs, 2, {2, 2}},
        {"end of a text without one", u"a\nbc"_qs, 4, {2, 4}},
        {"empty text", QString(), 0, {0, 0}},
        {"empty line between two", u"a\n\nb"_qs, 2, {2, 3}},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lineRange(row.text, row.position), row.line);
    }
}

TEST(LineEditing, BlockStopsBeforeTheNextLineAndListsItsStarts)
{
    const QString text = u"one\ntwo\r\nthree"_qs;
    EXPECT_EQ(linesBlock(text, {5, 5}), (TextRange{4, 9}));
    // A selection that ends exactly at a line start does not pull in the line that starts there.
    EXPECT_EQ(linesBlock(text, {0, 4}), (TextRange{0, 4})) << "ends just after LF";
    EXPECT_EQ(linesBlock(text, {4, 9}), (TextRange{4, 9})) << "ends just after CR LF";
    // {2, 10} reaches one unit into "three", so the block grows to cover all three lines, {0, 14}.
    EXPECT_EQ(linesBlock(text, {2, 10}), (TextRange{0, 14}));
    EXPECT_EQ(lineStarts(text, {0, 14}), (QList<qsizetype>{0, 4, 9}));
    // An empty last line after a terminator still counts, with its own start at 2.
    EXPECT_EQ(lineStarts(u"a\n"_qs, {2, 2}), (QList<qsizetype>{2}));
    EXPECT_EQ(leadingWhitespace(u" \t x"_qs, 0, 10), u" \t "_qs);
    // The third argument bounds the scan, so only the first two of the four spaces are returned.
    EXPECT_EQ(leadingWhitespace(u"    x"_qs, 0, 2), u"  "_qs);
}

// The first use takes the caret's whole line, terminator included. A selection that already covers
// whole lines grows by the next line. At the text's end it stays the same.
TEST(LineEditing, SelectLineGrowsByOneLinePerUse)
{
    const QString text = u"one\ntwo\nthree"_qs;
    const TextRange first = selectLine(text, {5, 5});
    EXPECT_EQ(first, (TextRange{4, 8}));
    const TextRange second = selectLine(text, first);
    EXPECT_EQ(second, (TextRange{4, 13}));
    EXPECT_EQ(selectLine(text, second), second) << "nothing left to take in";
    EXPECT_EQ(selectLine(text, {1, 6}), (TextRange{0, 8}));
}

// A caret duplicates its whole line and lands in the lower copy at the same column. A last line
// without a terminator gains an LF before the copy. A selection duplicates only the selected text.
TEST(LineEditing, Duplicate)
{
    runRows(
        {
            {"caret in the first line", u"a|b\ncd"_qs, u"ab\na|b\ncd"_qs},
            {"caret on the last line", u"a\nb|"_qs, u"a\nb\nb|"_qs},
            {"selection duplicates only itself", u"a[b]c"_qs, u"ab[b]c"_qs},
            {"empty last line", u"a\n|"_qs, u"a\n\n|"_qs},
            {"CR LF line", u"|a\r\nb"_qs, u"a\r\n|a\r\nb"_qs},
        },
        duplicateLine);
}

// Deleting a last line removes the break before it, CR LF included, so no empty line is left
// behind.
TEST(LineEditing, Delete)
{
    runRows(
        {
            {"middle line", u"a\nb|\nc"_qs, u"a\n|c"_qs},
            {"last line takes the break before it", u"a\nb|"_qs, u"|a"_qs},
            {"only line", u"ab|c"_qs, u"|"_qs},
            {"empty last line", u"a\nb\n|"_qs, u"a\n|b"_qs},
            {"two selected lines", u"[a\nb]\nc"_qs, u"|c"_qs},
            {"last line takes a whole CR LF", u"a\r\nb|"_qs, u"|a"_qs},
        },
        deleteLine);
}

// moveLines returns an optional; these lambdas dereference it because every row here can move, and
// the refused cases follow below. In the rows, a line moving past the last line trades terminators
// with it: "a\r\nb|" up becomes "b|\na", where the line that had none gains an LF. Lines that both
// end in a terminator keep their own, as the line-separator row shows.
TEST(LineEditing, Move)
{
    const auto up = [](QStringView t, TextRange s) { return *moveLines(t, s, LineDirection::up); };
    const auto down = [](QStringView t, TextRange s) {
        return *moveLines(t, s, LineDirection::down);
    };
    runRows(
        {
            {"last line up", u"a\nb|"_qs, u"b|\na"_qs},
            {"middle line up", u"a\nb|\nc"_qs, u"b|\na\nc"_qs},
            {"two lines up", u"x\n[a\nb]\n"_qs, u"[a\nb]\nx\n"_qs},
            {"last line up over CR LF", u"a\r\nb|"_qs, u"b|\na"_qs},
            {"line ending in a line separator up", u"x\na|\u2028b"_qs, u"a|\u2028x\nb"_qs},
        },
        up);
    runRows(
        {
            {"first line down", u"a|\nb\nc"_qs, u"b\na|\nc"_qs},
            {"down onto the last line", u"a|\nb"_qs, u"b\na|"_qs},
            {"selection keeps its width", u"[ab]\ncd\n"_qs, u"cd\n[ab]\n"_qs},
            {"selected break onto the last line", u"[a\n]b"_qs, u"b\n[a]"_qs},
            {"down over a line ending in NEL", u"a|\nb\u0085c"_qs, u"b\u0085a|\nc"_qs},
        },
        down);

    // These cases have no line to swap with: the first line going up, the last going down, a
    // single line, and a line whose only neighbour below is the empty end after a final LF.
    struct Case {
        const char* name;
        QString text;
        TextRange selection;
        LineDirection direction;
    } none[] = {
        {"first line up", u"a\nb"_qs, {0, 0}, LineDirection::up},
        {"last line down", u"a\nb"_qs, {3, 3}, LineDirection::down},
        {"last line down before a final LF", u"a\nb\n"_qs, {2, 2}, LineDirection::down},
        {"single line", u"a"_qs, {0, 1}, LineDirection::down},
    };
    for (const Case& row : none) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(moveLines(row.text, row.selection, row.direction));
    }
}

// indent puts a tab at the start of each line in the block, and a caret at a line start moves past
// the tab. outdent removes one tab, or up to the given number of leading spaces, but not both. "
// \ta" loses its two spaces and keeps the tab. With width 0, only a tab is removed.
TEST(LineEditing, IndentAndOutdent)
{
    runRows(
        {
            {"one line", u"a|b"_qs, u"\ta|b"_qs},
            {"caret at a line start moves after the tab", u"x\n|ab"_qs, u"x\n\t|ab"_qs},
            {"both lines selected", u"[a\nb]"_qs, u"[\ta\n\tb]"_qs},
            {"selection from inside a line", u"a[b\nc]d"_qs, u"\ta[b\n\tc]d"_qs},
            {"empty last line", u"a\n|"_qs, u"a\n\t|"_qs},
        },
        indent);
    const auto outdent4 = [](QStringView t, TextRange s) { return outdent(t, s, 4); };
    runRows(
        {
            {"a tab", u"\ta|b"_qs, u"a|b"_qs},
            {"six spaces lose four", u"      a|"_qs, u"  a|"_qs},
            {"only one tab", u"\t\ta|"_qs, u"\ta|"_qs},
            {"caret inside the removed spaces", u"  |  a"_qs, u"|a"_qs},
            {"lines selected", u"[\ta\n  b\nc]"_qs, u"[a\nb\nc]"_qs},
            {"tab after spaces stays", u"  \ta|"_qs, u"\ta|"_qs},
        },
        outdent4);
    const auto outdent0 = [](QStringView t, TextRange s) { return outdent(t, s, 0); };
    runRows(
        {
            {"width 0 keeps spaces", u"  a|"_qs, u"  a|"_qs},
            {"width 0 still removes a tab", u"\t a|"_qs, u" a|"_qs},
        },
        outdent0);
}

// Joining replaces each break and the next line's leading whitespace with one space. A run of
// empty lines still leaves a single space, and a final LF at the end of the selection is kept.
TEST(LineEditing, Join)
{
    runRows(
        {
            {"caret joins with the next line", u"a|\n    b"_qs, u"a| b"_qs},
            {"empty middle line leaves one space", u"[a\n\n\tb]"_qs, u"[a b]"_qs},
            {"final LF is kept", u"[a\nb\n]c"_qs, u"[a b]\nc"_qs},
            {"empty first line", u"|\nb"_qs, u"|b"_qs},
            {"CR LF breaks as one", u"a|\r\n b\r\nc"_qs, u"a| b\r\nc"_qs},
        },
        joinLines);

    const QString only = u"abc"_qs;
    // With no break to join, the result is still returned: a no-op edit with an empty range at the
    // selection's lower end, {1, 1}, and the selection left as it was.
    const EditResult noOp = joinLines(only, {1, 2});
    EXPECT_TRUE(noOp.edit.isNoOp());
    EXPECT_EQ(noOp.edit.range, (TextRange{1, 1}));
    EXPECT_EQ(noOp.selection, (TextRange{1, 2}));
    EXPECT_TRUE(joinLines(u"a\n"_qs, {2, 2}).edit.isNoOp()) << "empty last line";
    EXPECT_TRUE(joinLines(u"a\n"_qs, {0, 0}).edit.isNoOp()) << "next line is the empty end";
}

// New lines repeat the leading whitespace of the current line. Below a CR LF line, the new break
// is an LF placed before the existing CR LF. newline splits at the caret or replaces the
// selection. Inside the indent, it repeats only the whitespace before the caret, so "  |  abc"
// gives a second line starting with two spaces and then the rest.
TEST(LineEditing, NewLinesKeepTheIndent)
{
    const auto below = [](QStringView t, TextRange s) {
        return insertLine(t, s, NewLinePlace::below);
    };
    const auto above = [](QStringView t, TextRange s) {
        return insertLine(t, s, NewLinePlace::above);
    };
    runRows(
        {
            {"below", u"\ta|b\ncd"_qs, u"\tab\n\t|\ncd"_qs},
            {"below a CR LF line", u"  a|\r\nb"_qs, u"  a\n  |\r\nb"_qs},
            {"below the last line", u"x|"_qs, u"x\n|"_qs},
        },
        below);
    runRows({{"above", u"x\n  a|b"_qs, u"x\n  |\n  ab"_qs}}, above);
    runRows(
        {
            {"after the indent and text", u"    abc|"_qs, u"    abc\n    |"_qs},
            {"inside the indent", u"  |  abc"_qs, u"  \n  |  abc"_qs},
            {"replaces the selection", u"\ta[bc]d"_qs, u"\ta\n\t|d"_qs},
        },
        newline);
}

// A CR LF pair and a surrogate pair are removed as one, but a combining mark goes alone, leaving
// its base letter. A noncharacter is removed like any other single unit.
TEST(LineEditing, BackspaceAndDeleteTakeWholeCharacters)
{
    const auto backward = [](QStringView t, TextRange s) { return *deleteBackward(t, s); };
    const auto forward = [](QStringView t, TextRange s) { return *deleteForward(t, s); };
    runRows(
        {
            {"a letter", u"ab|c"_qs, u"a|c"_qs},
            {"a CR LF pair", u"a\r\n|b"_qs, u"a|b"_qs},
            {"an LF after a lone CR", u"a\r\r\n|b"_qs, u"a\r|b"_qs},
            {"a surrogate pair", u"a\U0001F600|b"_qs, u"a|b"_qs},
            {"a combining mark alone", u"e\u0301|"_qs, u"e|"_qs},
            {"a noncharacter", u"a\uFFFE|b"_qs, u"a|b"_qs},
            {"the selection", u"a[bc]d"_qs, u"a|d"_qs},
        },
        backward);
    runRows(
        {
            {"a CR LF pair", u"a|\r\nb"_qs, u"a|b"_qs},
            {"a surrogate pair", u"a|\U0001F600b"_qs, u"a|b"_qs},
            {"a lone CR", u"a|\rb"_qs, u"a|b"_qs},
        },
        forward);
    // With nothing before or after the caret, both commands give no result rather than a no-op
    // edit.
    EXPECT_FALSE(deleteBackward(u"ab", {0, 0}));
    EXPECT_FALSE(deleteForward(u"ab", {2, 2}));
}

// Every command, on random texts made of the characters that matter to the line rules, returns
// an edit inside the old text and a selection inside the new one.
TEST(LineEditing, RandomTextsGiveEditsAndSelectionsInsideTheText)
{
    // Letters, spaces, a tab and every line terminator, so the texts mix all the cases the line
    // rules care about.
    const char16_t alphabet[] = {u'a', u'b', u' ', u'\t', u'\n', u'\r', 0x85, 0x2028, 0x2029};
    // A fixed seed makes any failing round reproducible.
    QRandomGenerator random(20240305);
    const auto within = [](TextRange r, qsizetype length) {
        return 0 <= r.lower && r.lower <= r.upper && r.upper <= length;
    };
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = random.bounded(12);
        for (int k = 0; k < length; ++k)
            text.append(QChar(alphabet[random.bounded(int(std::size(alphabet)))]));
        qsizetype a = random.bounded(length + 1), b = random.bounded(length + 1);
        if (a > b)
            std::swap(a, b);
        // About one round in three turns the selection into a caret, so both forms are checked.
        if (random.bounded(3) == 0)
            b = a;
        const TextRange selection{a, b};
        // Percent-encoding makes terminators and tabs visible in the failure trace.
        SCOPED_TRACE(QString(u"text " + QString::fromLatin1(text.toUtf8().toPercentEncoding()) +
                             u" selection " + QString::number(a) + u"," + QString::number(b))
                         .toStdString());

        EXPECT_TRUE(within(selectLine(text, selection), length));
        std::vector<std::pair<const char*, std::optional<EditResult>>> results = {
            {"duplicate", duplicateLine(text, selection)},
            {"delete", deleteLine(text, selection)},
            {"up", moveLines(text, selection, LineDirection::up)},
            {"down", moveLines(text, selection, LineDirection::down)},
            {"indent", indent(text, selection)},
            {"outdent", outdent(text, selection, random.bounded(-1, 5))},
            {"join", joinLines(text, selection)},
            {"below", insertLine(text, selection, NewLinePlace::below)},
            {"above", insertLine(text, selection, NewLinePlace::above)},
            {"newline", newline(text, selection)},
        };
        for (const auto& [name, result] : results) {
            SCOPED_TRACE(name);
            // Commands that give no result produce no edit to check.
            if (!result)
                continue;
            // The new length below relies on the edit lying inside the old text.
            ASSERT_TRUE(within(result->edit.range, length));
            const qsizetype newLength = length + result->edit.changeInLength();
            EXPECT_TRUE(within(result->selection, newLength));
        }
    }
}

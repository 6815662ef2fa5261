#include "FuzzInput.h"

#include "QuendrilCore/text/LineEditing.h"

#include <vector>

namespace {

// The text as a plain list of lines, each with its terminator (CR LF, LF, CR, U+0085, U+2028 or
// U+2029); a text that is empty or ends with a terminator has a last, empty line at its end.
struct PlainLines {
    std::vector<TextRange> lines;
    qsizetype length = 0;

    explicit PlainLines(QStringView text)
        : length(text.size())
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            else if (c != u'\n' && c != u'\r' && c != 0x85 && c != 0x2028 && c != 0x2029)
                continue;
            lines.push_back({start, i + 1});
            start = i + 1;
        }
        lines.push_back({start, text.size()});
    }

    TextRange lineOf(qsizetype position) const
    {
        for (const TextRange& line : lines) {
            if (line.lower <= position && position < line.upper)
                return line;
        }
        return lines.back();
    }
    TextRange touched(TextRange range) const
    {
        if (range.isEmpty())
            return lineOf(range.lower);
        return {lineOf(range.lower).lower, lineOf(range.upper - 1).upper};
    }
    std::vector<qsizetype> startsIn(TextRange block) const
    {
        std::vector<qsizetype> starts{block.lower};
        for (const TextRange& line : lines) {
            if (line.lower > block.lower && line.lower < block.upper)
                starts.push_back(line.lower);
        }
        return starts;
    }
};

bool isLowSurrogateAt(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() && text[i].isLowSurrogate();
}
bool isHighSurrogateAt(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() && text[i].isHighSurrogate();
}

// Any command's result lies inside the text before and after it.
QString checkedApply(QStringView text, const EditResult& result)
{
    FUZZ_CHECK(0 <= result.edit.range.lower && result.edit.range.lower <= result.edit.range.upper &&
               result.edit.range.upper <= text.size());
    const QString after = result.edit.applied(text);
    FUZZ_CHECK(0 <= result.selection.lower && result.selection.lower <= result.selection.upper &&
               result.selection.upper <= after.size());
    return after;
}

// The non-empty lines without their terminators, sorted: what moving a block must keep. (An
// empty line moved to the end of a text without a final terminator leaves no line.)
QStringList sortedContents(QStringView text)
{
    QStringList contents;
    const PlainLines lines(text);
    for (const TextRange& line : lines.lines) {
        QStringView content = text.sliced(line.lower, line.length());
        while (!content.isEmpty() && LineEditing::isLineTerminator(content.back()))
            content.chop(1);
        if (!content.isEmpty())
            contents.append(content.toString());
    }
    contents.sort();
    return contents;
}

} // namespace

// The line commands against the plain model of lines on the same text and selection (chosen
// by the first four bytes): the line rules, the block, indent, outdent and the two deletes match
// the model exactly; the other commands keep their results inside the text, and moving a block
// keeps the same lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input(data, size);
    const QStringView text = input.text;
    const TextRange selection = input.range.range();
    const PlainLines model(text);
    using namespace LineEditing;

    FUZZ_CHECK(lineRange(text, selection.lower) == model.lineOf(selection.lower));
    FUZZ_CHECK(linesTouched(text, selection) == model.touched(selection));
    TextRange trimmed = selection;
    if (!trimmed.isEmpty() &&
        (text[trimmed.upper - 1] == u'\n' || text[trimmed.upper - 1] == u'\r'))
        --trimmed.upper;
    const TextRange block = linesBlock(text, selection);
    FUZZ_CHECK(block == model.touched(trimmed));
    const QList<qsizetype> starts = lineStarts(text, block);
    const std::vector<qsizetype> expectedStarts = model.startsIn(block);
    FUZZ_CHECK(std::vector<qsizetype>(starts.begin(), starts.end()) == expectedStarts);

    QString indented = text.toString();
    for (auto start = expectedStarts.rbegin(); start != expectedStarts.rend(); ++start)
        indented.insert(*start, u'\t');
    FUZZ_CHECK(checkedApply(text, indent(text, selection)) == indented);

    const int tabWidth = int(size % 6);
    QString outdented = text.toString();
    for (auto start = expectedStarts.rbegin(); start != expectedStarts.rend(); ++start) {
        if (*start < text.size() && text[*start] == u'\t') {
            outdented.remove(*start, 1);
            continue;
        }
        qsizetype spaces = 0;
        while (spaces < tabWidth && *start + spaces < text.size() && text[*start + spaces] == u' ')
            ++spaces;
        outdented.remove(*start, spaces);
    }
    FUZZ_CHECK(checkedApply(text, outdent(text, selection, tabWidth)) == outdented);

    const qsizetype caret = selection.lower;
    const std::optional<EditResult> back = deleteBackward(text, selection);
    const std::optional<EditResult> forward = deleteForward(text, selection);
    if (!selection.isEmpty()) {
        FUZZ_CHECK(back && back->edit == (TextEdit{selection, {}}));
        FUZZ_CHECK(forward && forward->edit == (TextEdit{selection, {}}));
    } else {
        qsizetype before = caret > 0 ? 1 : 0;
        if (caret >= 2 &&
            (text.sliced(caret - 2, 2) == u"\r\n" ||
             (isLowSurrogateAt(text, caret - 1) && isHighSurrogateAt(text, caret - 2))))
            before = 2;
        FUZZ_CHECK(back.has_value() == (before > 0));
        if (back)
            FUZZ_CHECK(back->edit == (TextEdit{{caret - before, caret}, {}}));
        qsizetype after = caret < text.size() ? 1 : 0;
        if (caret + 2 <= text.size() &&
            (text.sliced(caret, 2) == u"\r\n" ||
             (isHighSurrogateAt(text, caret) && isLowSurrogateAt(text, caret + 1))))
            after = 2;
        FUZZ_CHECK(forward.has_value() == (after > 0));
        if (forward)
            FUZZ_CHECK(forward->edit == (TextEdit{{caret, caret + after}, {}}));
    }

    (void)checkedApply(text, duplicateLine(text, selection));
    (void)checkedApply(text, deleteLine(text, selection));
    (void)checkedApply(text, joinLines(text, selection));
    (void)checkedApply(text, insertLine(text, selection, NewLinePlace::above));
    (void)checkedApply(text, insertLine(text, selection, NewLinePlace::below));
    (void)checkedApply(text, newline(text, selection));
    const TextRange selected = selectLine(text, selection);
    FUZZ_CHECK(0 <= selected.lower && selected.lower <= selected.upper &&
               selected.upper <= text.size());
    for (const LineDirection direction : {LineDirection::up, LineDirection::down}) {
        if (const auto moved = moveLines(text, selection, direction))
            FUZZ_CHECK(sortedContents(checkedApply(text, *moved)) == sortedContents(text));
    }
    return 0;
}

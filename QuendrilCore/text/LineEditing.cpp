/*
 * Implements the editor's line commands as pure functions of the text and a half-open selection.
 * Each command returns an EditResult holding one replacement (a range and its new text) and the
 * selection to set afterwards, or none where the command has nothing to do. lineRange is the base:
 * linesTouched and linesBlock widen a selection to whole lines, lineStarts walks a block line by
 * line, and each command builds its one replacement from those. Nothing is kept between calls, and
 * every position is a UTF-16 unit index into the given text.
 */
#include "QuendrilCore/text/LineEditing.h"

namespace LineEditing {

namespace {

constexpr char16_t LF = u'\n';
constexpr char16_t CR = u'\r';

// True only for LF or CR at the end, so a line closed by U+0085, U+2028 or U+2029 is treated here
// like the text's unterminated last line.
bool endsWithNewline(QStringView line)
{
    return !line.isEmpty() && (line.back() == LF || line.back() == CR);
}

// Whether a line has its terminator, whichever it is: a line that ends in U+0085, U+2028 or
// U+2029 needs no LF to stay apart from the next when it moves.
bool hasTerminator(QStringView line);

// The start of the line holding `position` in a text whose units before `position` are those of
// `before` and whose unit at `position` is LF exactly when `lfAtPosition` (so a text after an edit
// can be asked without being built).
qsizetype lineStartWith(QStringView before, qsizetype position, bool lfAtPosition)
{
    // Walks back to the nearest terminator unit; e.g. in "a\r\nb" at position 2 with lfAtPosition
    // true the CR at 1 is skipped and the walk reaches 0, so the LF's line starts at 0.
    for (qsizetype i = position; i > 0; --i) {
        const QChar unit = before[i - 1];
        if (!isLineTerminator(unit))
            continue;
        // A CR whose LF follows ends its terminator one unit later, inside the line.
        if (unit == CR && i == position && lfAtPosition)
            continue;
        return i;
    }
    // No terminator before position: the first line.
    return 0;
}

// Drops the last character of a line's text, counting a final CR LF as one.
QString withoutLastCharacter(QStringView line)
{
    if (line.endsWith(u"\r\n"))
        return line.chopped(2).toString();
    // Otherwise exactly one unit goes, which for the terminated lines moveLines passes is their
    // single-unit terminator.
    return line.isEmpty() ? QString() : line.chopped(1).toString();
}

// Counts the entries strictly below `below`, since lower_bound stops at the first entry not less
// than it; e.g. [0, 2] and 2 give 1.
qsizetype count(const QList<qsizetype>& sorted, qsizetype below)
{
    return std::lower_bound(sorted.begin(), sorted.end(), below) - sorted.begin();
}

} // namespace

bool isLineTerminator(QChar unit)
{
    const char16_t c = unit.unicode();
    // Only these five units; a CR LF pair is recognised by its CR, and callers look for the LF
    // after it.
    return c == LF || c == CR || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

bool hasTerminator(QStringView line)
{
    return !line.isEmpty() && isLineTerminator(line.back());
}

} // namespace

TextRange lineRange(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    // Read from the text itself, so a position on the LF of a CR LF pair is placed in the CR's
    // line.
    const bool lfAt = position < length && text[position] == LF;
    const qsizetype start = lineStartWith(text, position, lfAt);
    // The scan starts at position itself, so a position on a terminator belongs to the line that
    // terminator ends.
    for (qsizetype j = position; j < length; ++j) {
        const QChar unit = text[j];
        if (!isLineTerminator(unit))
            continue;
        // A CR followed by LF ends two units later: "a\r\nb" at 0 gives {0, 3}.
        if (unit == CR && j + 1 < length && text[j + 1] == LF)
            return {start, j + 2};
        return {start, j + 1};
    }
    // An unterminated last line runs to the text's end; at the length of a text ending in a
    // terminator, start equals length and the range is empty.
    return {start, length};
}

TextRange linesTouched(QStringView text, TextRange range)
{
    if (range.isEmpty())
        return lineRange(text, range.lower);
    // upper - 1 is the last selected unit, so a range ending exactly at a line start does not
    // reach into that line.
    return {lineRange(text, range.lower).lower, lineRange(text, range.upper - 1).upper};
}

TextRange linesBlock(QStringView text, TextRange selection)
{
    qsizetype end = selection.upper;
    // Steps back over one final CR or LF: in "a\nb\n" the selection {0, 2} becomes {0, 1}, so the
    // block is {0, 2} rather than both lines; for a CR LF ending the CR before the LF still ends
    // the same line.
    if (selection.lower < end && end <= text.size() && (text[end - 1] == LF || text[end - 1] == CR))
        end -= 1;
    return linesTouched(text, {selection.lower, end});
}

QList<qsizetype> lineStarts(QStringView text, TextRange block)
{
    // The block's own start is the first entry, so the list is never empty.
    QList<qsizetype> starts{block.lower};
    qsizetype current = block.lower;
    for (;;) {
        const TextRange line = lineRange(text, current);
        // Stops once a line reaches the block's end; the empty-range check ends the walk at the
        // end of a text ending in a terminator, where lineRange would keep returning the same
        // empty line.
        if (line.upper >= block.upper || line.isEmpty())
            break;
        starts.append(line.upper);
        current = line.upper;
    }
    return starts;
}

QString leadingWhitespace(QStringView text, qsizetype lineStart, qsizetype limit)
{
    // limit lets newline take only the indentation before the caret; clamping to the size keeps
    // the loop inside the text.
    const qsizetype end = std::min(limit, text.size());
    qsizetype i = lineStart;
    while (i < end && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return i > lineStart ? text.sliced(lineStart, i - lineStart).toString() : QString();
}

TextRange selectLine(QStringView text, TextRange selection)
{
    const TextRange block = linesBlock(text, selection);
    // A first call widens the selection to whole lines.
    if (selection != block)
        return block;
    // Already whole lines: grow by the next line, e.g. "a\nb\n" with {0, 2} gives {0, 4}; an empty
    // block or one ending at the text's end stays as it is.
    if (!selection.isEmpty() && selection.upper < text.size())
        return {selection.lower, lineRange(text, selection.upper).upper};
    return selection;
}

EditResult duplicateLine(QStringView text, TextRange selection)
{
    // A selection is copied right after itself and the copy selected: {1, 3} inserts the text of
    // [1, 3) at 3 and selects {3, 5}.
    if (!selection.isEmpty()) {
        const qsizetype a = selection.lower, b = selection.upper;
        return {{{b, b}, text.sliced(a, b - a).toString()}, {b, b + (b - a)}};
    }
    const qsizetype p = selection.lower;
    const TextRange line = lineRange(text, p);
    const QStringView lineText = text.sliced(line.lower, line.length());
    const qsizetype e = line.upper;
    // A terminated line is inserted as it is after its own end, so the caret moves by the line's
    // length and keeps its column in the copy.
    if (endsWithNewline(lineText)) {
        const qsizetype caret = p + line.length();
        return {{{e, e}, lineText.toString()}, {caret, caret}};
    }
    // An unterminated line gets an LF before its copy, one more unit for the caret: in "a\nb" the
    // caret at 3 goes to 5, column 1 of the copy.
    const qsizetype caret = p + line.length() + 1;
    return {{{e, e}, QString(u'\n' + lineText)}, {caret, caret}};
}

EditResult deleteLine(QStringView text, TextRange selection)
{
    const TextRange block = linesBlock(text, selection);
    qsizetype s = block.lower;
    const qsizetype e = block.upper;
    const QStringView blockText = text.sliced(s, block.length());
    // e.g. in "a\nb" with the caret at 3 the block {2, 3} grows to {1, 3}, leaving "a" with the
    // caret at 0.
    if ((blockText.isEmpty() || !endsWithNewline(blockText)) && s > 0) {
        // The break before the last line goes with it, both units of a CR LF pair, so that
        // no lone CR is left behind as an empty line.
        s -= (s >= 2 && text.sliced(s - 2, 2) == u"\r\n") ? 2 : 1;
    }
    // After the deletion the units before s are unchanged and the unit at s is the old one at e.
    const bool lfAfter = e < text.size() && text[e] == LF;
    // e.g. deleting "b\n" from "a\rb\n\nc" leaves "a\r\nc": lfAfter pairs the CR with the LF that
    // moves up, so the caret goes to 0, not 2.
    const qsizetype caret = lineStartWith(text, s, lfAfter);
    return {{{s, e}, QString()}, {caret, caret}};
}

std::optional<EditResult> moveLines(QStringView text, TextRange selection, LineDirection direction)
{
    const TextRange block = linesBlock(text, selection);
    const qsizetype s = block.lower, e = block.upper;
    const QStringView blockText = text.sliced(s, block.length());
    const bool blockEndsWithNewline = hasTerminator(blockText);
    if (direction == LineDirection::up) {
        // The first line has nothing above it.
        if (s == 0)
            return std::nullopt;
        const TextRange previous = lineRange(text, s - 1);
        const QStringView previousText = text.sliced(previous.lower, previous.length());
        // An unterminated block is the text's last line: it gets an LF and the line above gives up
        // its terminator, so "a\nb" with the caret on b becomes "b\na".
        const QString replacement =
            blockEndsWithNewline ? QString(blockText + previousText)
                                 : QString(blockText + u'\n' + withoutLastCharacter(previousText));
        // Both selection ends move up by the length of the line above, which now follows the
        // block.
        const qsizetype shift = previous.length();
        return EditResult{{{previous.lower, e}, replacement},
                          {selection.lower - shift, selection.upper - shift}};
    }
    // An unterminated block, or one ending at the text's end, has no line below it.
    if (!blockEndsWithNewline || e == text.size())
        return std::nullopt;
    const TextRange next = lineRange(text, e);
    QString nextText = text.sliced(next.lower, next.length()).toString();
    QString movedText = blockText.toString();
    // An unterminated next line becomes the new last line: it takes an LF and the block drops its
    // own final break, so "a\nb" with the caret at 0 becomes "b\na" with the caret at 2.
    if (!hasTerminator(nextText)) {
        nextText.append(u'\n');
        movedText = withoutLastCharacter(blockText);
    }
    const qsizetype shift = nextText.size();
    // A selection that took in the dropped final break would reach past the moved text.
    const qsizetype movedEnd = s + shift + movedText.size();
    return EditResult{
        {{s, next.upper}, QString(nextText + movedText)},
        {std::min(selection.lower + shift, movedEnd), std::min(selection.upper + shift, movedEnd)}};
}

EditResult indent(QStringView text, TextRange selection)
{
    const TextRange block = linesBlock(text, selection);
    const QList<qsizetype> starts = lineStarts(text, block);
    QString replacement;
    replacement.reserve(block.length() + starts.size());
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const qsizetype end = k + 1 < starts.size() ? starts[k + 1] : block.upper;
        replacement.append(u'\t');
        replacement.append(text.sliced(starts[k], end - starts[k]));
    }
    // Adds one for each line start strictly before p, the tabs inserted ahead of it; a caret at a
    // line start also goes past that line's tab, while a selection edge there stays before it so
    // the tab is selected. "a\nb" with the caret at 2 maps to 4.
    const auto map = [&](qsizetype p) {
        qsizetype mapped = p + count(starts, p);
        if (selection.isEmpty() && std::binary_search(starts.begin(), starts.end(), p))
            mapped += 1;
        return mapped;
    };
    return {{block, replacement}, {map(selection.lower), map(selection.upper)}};
}

EditResult outdent(QStringView text, TextRange selection, int tabWidth)
{
    const TextRange block = linesBlock(text, selection);
    const QList<qsizetype> starts = lineStarts(text, block);
    QString replacement;
    replacement.reserve(block.length());
    QList<TextRange> removed;
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const qsizetype g = starts[k];
        const qsizetype h = k + 1 < starts.size() ? starts[k + 1] : block.upper;
        qsizetype n = 0;
        // Only one tab goes, never a tab and spaces; g < h keeps an empty last line from being
        // read.
        if (g < h && text[g] == u'\t') {
            n = 1;
        } else if (tabWidth >= 1) {
            // Counts spaces up to tabWidth, stopping at the first other unit or at the line's end.
            while (n < tabWidth && g + n < h && text[g + n] == u' ')
                ++n;
        }
        if (n > 0)
            removed.append({g, g + n});
        replacement.append(text.sliced(g + n, h - g - n));
    }
    // Subtracts the removed units before p, only the part before p when p falls inside a prefix:
    // with "    x", tabWidth 4 and the caret at 2, the caret maps to 0; removed is ascending, so
    // the loop stops at the first prefix at or after p.
    const auto map = [&](qsizetype p) {
        qsizetype mapped = p;
        for (const TextRange& prefix : removed) {
            if (prefix.lower >= p)
                break;
            mapped -= std::min(prefix.upper, p) - prefix.lower;
        }
        return mapped;
    };
    return {{block, replacement}, {map(selection.lower), map(selection.upper)}};
}

EditResult joinLines(QStringView text, TextRange selection)
{
    TextRange block = linesBlock(text, selection);
    const bool oneLine = lineStarts(text, block).size() == 1;
    if (oneLine) {
        const QStringView line = text.sliced(block.lower, block.length());
        // Nothing to join when the line is empty, has no CR or LF ending, or is the text's last
        // line; the empty insertion at the selection's start leaves text and selection unchanged.
        if (line.isEmpty() || !endsWithNewline(line) || block.upper >= text.size())
            return {{{selection.lower, selection.lower}, QString()}, selection};
        // A single line joins with the next: the block grows to that line's end.
        block.upper = lineRange(text, block.upper).upper;
    }
    QStringView rest = text.sliced(block.lower, block.length());
    // The final line break, LF or CR LF, is kept as it was.
    QStringView finalBreak;
    if (rest.endsWith(u"\r\n"))
        finalBreak = rest.last(2);
    else if (rest.endsWith(LF))
        finalBreak = rest.last(1);
    // Removed before splitting so the last line gives no empty piece.
    rest.chop(finalBreak.size());

    QList<QStringView> pieces;
    for (qsizetype from = 0;;) {
        // Only LF splits; a lone CR, U+0085, U+2028 and U+2029 stay inside a piece.
        const qsizetype lf = rest.indexOf(LF, from);
        if (lf < 0) {
            pieces.append(rest.sliced(from));
            break;
        }
        QStringView piece = rest.sliced(from, lf - from);
        // A CR LF pair breaks the line as one; only a lone CR stays in the line's text.
        if (piece.endsWith(CR))
            piece.chop(1);
        pieces.append(piece);
        from = lf + 1;
    }
    // The first piece keeps its indentation; each later one loses its leading spaces and tabs.
    QString joined = pieces.front().toString();
    for (qsizetype k = 1; k < pieces.size(); ++k) {
        QStringView piece = pieces[k];
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece = piece.sliced(1);
        // No space is added beside an empty side, so a blank line adds nothing.
        if (!joined.isEmpty() && !piece.isEmpty())
            joined.append(u' ');
        joined.append(piece);
    }
    const qsizetype firstPieceLength = pieces.front().size();
    const qsizetype joinedLength = joined.size();
    joined.append(finalBreak);
    const qsizetype s = block.lower;
    // A caret joining one line goes to the join point at the end of the first piece: "a\n  b\n"
    // with the caret at 0 becomes "a b\n" with the caret at 1; otherwise the joined text without
    // its final break is selected.
    if (oneLine && selection.isEmpty())
        return {{block, joined}, {s + firstPieceLength, s + firstPieceLength}};
    return {{block, joined}, {s, s + joinedLength}};
}

EditResult insertLine(QStringView text, TextRange selection, NewLinePlace place)
{
    const TextRange line = lineRange(text, selection.lower);
    // The indentation of the whole line, whatever the caret's column.
    const QString ws = leadingWhitespace(text, line.lower, line.upper);
    if (place == NewLinePlace::below) {
        qsizetype end = line.upper;
        // Inserts before the line's CR, LF or CR LF, so the old terminator ends the new line: "
        // a\n" with the caret at 1 becomes "  a\n  \n" with the caret at 6.
        while (end > line.lower && (text[end - 1] == LF || text[end - 1] == CR))
            --end;
        const QString inserted = QString(u'\n' + ws);
        const qsizetype caret = end + inserted.size();
        return {{{end, end}, inserted}, {caret, caret}};
    }
    // The indentation and an LF go in at the line's start, and the caret lands after that
    // indentation on the new line.
    const qsizetype s = line.lower;
    const qsizetype caret = s + ws.size();
    return {{{s, s}, QString(ws + u'\n')}, {caret, caret}};
}

EditResult newline(QStringView text, TextRange selection)
{
    const qsizetype start = selection.lower;
    // Only the whitespace before the caret is copied: splitting "\tfoo" at 4 inserts "\n\t" and
    // puts the caret at 6, and the caret at 1 in "  x" copies one space.
    const QString ws = leadingWhitespace(text, lineRange(text, start).lower, start);
    const qsizetype caret = start + 1 + ws.size();
    return {{selection, QString(u'\n' + ws)}, {caret, caret}};
}

namespace {

// Whether [at, at + 2) holds one character of two units: a CR LF pair or a surrogate pair.
bool isPair(QStringView text, qsizetype at)
{
    // A pair needing a unit outside the text is no pair.
    if (at < 0 || at + 1 >= text.size())
        return false;
    return (text[at] == u'\r' && text[at + 1] == u'\n') ||
           (text[at].isHighSurrogate() && text[at + 1].isLowSurrogate());
}

std::optional<EditResult> removal(TextRange range)
{
    // The caret goes to where the removed range began.
    return EditResult{{range, QString()}, {range.lower, range.lower}};
}

} // namespace

std::optional<EditResult> deleteBackward(QStringView text, TextRange selection)
{
    if (!selection.isEmpty())
        return removal(selection);
    const qsizetype caret = selection.lower;
    if (caret <= 0)
        return std::nullopt;
    // Looks at the two units ending at the caret: in "a\r\n" the caret at 3 removes {1, 3}.
    return removal({caret - (isPair(text, caret - 2) ? 2 : 1), caret});
}

std::optional<EditResult> deleteForward(QStringView text, TextRange selection)
{
    if (!selection.isEmpty())
        return removal(selection);
    const qsizetype caret = selection.lower;
    if (caret >= text.size())
        return std::nullopt;
    // Looks at the two units starting at the caret, so a caret before a CR LF removes both.
    return removal({caret, caret + (isPair(text, caret) ? 2 : 1)});
}

} // namespace LineEditing

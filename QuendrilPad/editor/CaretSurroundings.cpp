/*
 * Reads the caret's line from Scintilla, limited to 8192 bytes on either side of the caret and
 * pulled back to UTF-8 character starts, and decodes that range to a QString. Caret and anchor
 * byte positions are clamped into the range and turned into UTF-16 offsets by counting units in
 * the bytes before them. The selection is cut to the range the same way.
 */
#include "QuendrilPad/editor/CaretSurroundings.h"

#include "QuendrilCore/text/UTF8Units.h"

#include <algorithm>

namespace {

// Bytes on each side of the caret.
constexpr qsizetype reach = 8192;

} // namespace

CaretSurroundings CaretSurroundings::of(const ScintillaCalls& sci)
{
    const qsizetype caret = sci.caret();
    const qsizetype line = sci.lineFromPosition(caret);
    const qsizetype lineStart = sci.positionFromLine(line);
    const auto characterStart = [&](qsizetype position) {
        // UTF-8 continuation bytes match 10xxxxxx. Stepping back to a lead byte means the range
        // never starts or ends inside a character; a limit on the second byte of a three-byte
        // character moves back one byte.
        while (position > lineStart && (sci.byteAt(position) & 0xC0) == 0x80)
            --position;
        return position;
    };
    const qsizetype from = characterStart(std::max(lineStart, caret - reach));
    // Moving the end back too leaves out a character that straddles the limit, rather than cutting
    // it.
    const qsizetype to = characterStart(std::min(sci.lineEndPosition(line), caret + reach));
    const char* bytes = sci.rangePointer(from, to - from);
    const auto inside = [&](qsizetype position) { return std::clamp(position, from, to); };
    const auto units = [&](qsizetype position) {
        // Counts the UTF-16 units in the bytes from the range start up to the clamped position.
        return int(UTF8Units::unitsIn(bytes, inside(position) - from));
    };
    const qsizetype anchor = sci.anchor();
    // A selection reaching beyond the range is cut to its part inside it.
    const qsizetype lower = inside(std::min(caret, anchor));
    const qsizetype upper = inside(std::max(caret, anchor));
    return {QString::fromUtf8(bytes, to - from), units(caret), units(anchor),
            QString::fromUtf8(bytes + (lower - from), upper - lower)};
}

/*
 * Converts positions one line at a time: Scintilla's index gives the line and its UTF-16 start,
 * and the line's bytes up to the position are decoded with UTF8Units.
 */
#include "QuendrilPad/editor/TextPositions.h"

#include "QuendrilCore/text/UTF8Units.h"

#include <algorithm>

TextPositions::TextPositions(ScintillaCalls sci)
    : m_sci(sci)
{
}

void TextPositions::rebuildIndex()
{
    // The index is kept while anyone holds it: released and taken again, it is built afresh.
    m_sci.releaseUnitIndex();
    m_sci.allocateUnitIndex();
}

qsizetype TextPositions::lineStartUnits(qsizetype line) const
{
    return m_sci.unitOfLine(line);
}

qsizetype TextPositions::toUnits(qsizetype bytePosition) const
{
    const qsizetype length = m_sci.length();
    bytePosition = std::clamp<qsizetype>(bytePosition, 0, length);
    const qsizetype line = m_sci.lineFromPosition(bytePosition);
    const qsizetype start = m_sci.positionFromLine(line);
    const qsizetype count = bytePosition - start;
    const char* bytes = count > 0 ? m_sci.rangePointer(start, count) : nullptr;
    // For example, on a line starting at byte 40 and unit 38, byte 45 lies past "aé b" (5 bytes, 4
    // units) and gives 42; a position at the line start reads no bytes.
    return lineStartUnits(line) + (bytes ? UTF8Units::unitsIn(bytes, count) : 0);
}

qsizetype TextPositions::toBytes(qsizetype unitPosition) const
{
    if (unitPosition <= 0)
        return 0;
    const qsizetype lineCount = m_sci.lineCount();
    qsizetype line = m_sci.lineFromUnit(unitPosition);
    // The line is held to an existing one so that a unit past the end still finds a line.
    line = std::clamp<qsizetype>(line, 0, lineCount - 1);
    const qsizetype start = m_sci.positionFromLine(line);
    // The span runs to the next line's start, so it includes this line's end characters.
    const qsizetype end = line + 1 < lineCount ? m_sci.positionFromLine(line + 1) : m_sci.length();
    qsizetype wanted = unitPosition - lineStartUnits(line);
    if (end <= start || wanted <= 0)
        return start;
    return start +
           UTF8Units::byteOffset(m_sci.rangePointer(start, end - start), end - start, wanted);
}

qsizetype TextPositions::unitLength() const
{
    return toUnits(m_sci.length());
}

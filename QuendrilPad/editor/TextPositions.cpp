#include "QuendrilPad/editor/TextPositions.h"

#include <algorithm>

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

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

qsizetype TextPositions::unitsIn(const char* bytes, qsizetype length)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(byte))
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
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
    return lineStartUnits(line) + (bytes ? unitsIn(bytes, count) : 0);
}

qsizetype TextPositions::toBytes(qsizetype unitPosition) const
{
    if (unitPosition <= 0)
        return 0;
    const qsizetype lineCount = m_sci.lineCount();
    qsizetype line = m_sci.lineFromUnit(unitPosition);
    line = std::clamp<qsizetype>(line, 0, lineCount - 1);
    const qsizetype start = m_sci.positionFromLine(line);
    const qsizetype end = line + 1 < lineCount ? m_sci.positionFromLine(line + 1) : m_sci.length();
    qsizetype wanted = unitPosition - lineStartUnits(line);
    if (end <= start || wanted <= 0)
        return start;
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(m_sci.rangePointer(start, end - start));
    qsizetype i = 0;
    while (i < end - start) {
        const qsizetype width = bytes[i] >= 0xF0 ? 2 : 1;
        if (wanted < width)
            break;
        wanted -= width;
        ++i;
        while (i < end - start && isContinuation(bytes[i]))
            ++i;
        if (wanted == 0)
            break;
    }
    return start + i;
}

qsizetype TextPositions::unitLength() const
{
    return toUnits(m_sci.length());
}

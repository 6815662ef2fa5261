#include "QuendrilCore/text/UTF8Units.h"

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

namespace UTF8Units {

qsizetype unitsIn(const char* bytes, qsizetype length)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isContinuation(byte))
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

qsizetype byteOffset(const char* bytes, qsizetype length, qsizetype units)
{
    if (length <= 0 || units <= 0)
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype wanted = units;
    // Continuation bytes at the start belong to no character: unitsIn counts nothing for them.
    qsizetype i = 0;
    while (i < length && isContinuation(b[i]))
        ++i;
    while (i < length) {
        const qsizetype width = b[i] >= 0xF0 ? 2 : 1;
        if (wanted < width)
            break;
        wanted -= width;
        ++i;
        while (i < length && isContinuation(b[i]))
            ++i;
        if (wanted == 0)
            break;
    }
    return i;
}

} // namespace UTF8Units

#include "QuendrilCore/text/UTF8Units.h"

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Long lines are counted a block at a time: a fixed-length loop without branches, which the
// compiler turns into vector code (the editor converts positions in lines of megabytes per key).
constexpr qsizetype block = 64;

unsigned unitsInBlock(const unsigned char* b)
{
    unsigned units = 0;
    for (qsizetype i = 0; i < block; ++i)
        units += unsigned(!isContinuation(b[i])) + unsigned(b[i] >= 0xF0);
    return units;
}

} // namespace

namespace UTF8Units {

qsizetype unitsIn(const char* bytes, qsizetype length)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i + block <= length; i += block)
        units += unitsInBlock(b + i);
    for (; i < length; ++i)
        units += qsizetype(!isContinuation(b[i])) + qsizetype(b[i] >= 0xF0);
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
    // A block whose characters all end before the wanted count is passed whole; the character
    // its last lead byte starts ends past it, with the continuation bytes after it.
    while (i + block <= length) {
        const unsigned inBlock = unitsInBlock(b + i);
        if (qsizetype(inBlock) >= wanted)
            break;
        wanted -= inBlock;
        i += block;
        while (i < length && isContinuation(b[i]))
            ++i;
    }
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

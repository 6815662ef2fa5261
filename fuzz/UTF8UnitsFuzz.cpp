// The editor's UTF-8 byte ⇄ UTF-16 unit positions over any bytes, valid UTF-8 or not: every byte
// offset comes back from units as itself or its documented snap, every unit count comes back
// from bytes as itself or the start of its pair, and valid UTF-8 counts what Qt decodes it to.
#include "FuzzInput.h"

#include "QuendrilCore/sheets/SheetText.h"
#include "QuendrilCore/text/UTF8Units.h"

#include <algorithm>

namespace {

bool isContinuation(char byte)
{
    return (uchar(byte) & 0xC0) == 0x80;
}

bool isBoundary(const QByteArray& bytes, qsizetype offset)
{
    return offset == 0 || offset == bytes.size() || !isContinuation(bytes[offset]);
}

// Where an offset comes back to, from the rule that a character is a lead byte and the
// continuation bytes after it: itself between characters, the end of a character it is inside,
// and 0 while no lead byte comes before it.
qsizetype snapped(const QByteArray& bytes, qsizetype offset)
{
    if (std::all_of(bytes.begin(), bytes.begin() + offset, isContinuation))
        return 0;
    while (!isBoundary(bytes, offset))
        ++offset;
    return offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const char* b = bytes.constData();
    const qsizetype n = bytes.size();
    const qsizetype total = UTF8Units::unitsIn(b, n);
    if (const std::optional<QString> text = SheetText::strictUTF8(bytes))
        FUZZ_CHECK(total == text->size());

    qsizetype previous = 0;
    for (qsizetype offset = 0; offset <= n; ++offset) {
        const qsizetype units = UTF8Units::unitsIn(b, offset);
        FUZZ_CHECK(units >= previous && units <= total);
        previous = units;
        FUZZ_CHECK(UTF8Units::byteOffset(b, n, units) == snapped(bytes, offset));
    }
    for (qsizetype units = -1; units <= total + 2; ++units) {
        const qsizetype offset = UTF8Units::byteOffset(b, n, units);
        FUZZ_CHECK(offset >= 0 && offset <= n && isBoundary(bytes, offset));
        const qsizetype back = UTF8Units::unitsIn(b, offset);
        const qsizetype wanted = std::clamp<qsizetype>(units, 0, total);
        // Short by one only where the count ends inside a pair, which starts at `offset`.
        FUZZ_CHECK(back == wanted ||
                   (back == wanted - 1 && offset < n && uchar(bytes[offset]) >= 0xF0));
    }
    return 0;
}

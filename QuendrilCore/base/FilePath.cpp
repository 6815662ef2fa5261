/*
 * Maps path bytes to text and back without loss. `fromBytes` decodes each valid UTF-8 sequence
 * that `sequenceAt` finds and keeps every other byte as U+DC00 plus the byte. `toBytes` re-encodes
 * with `appendUtf8` and turns those kept units back into their single bytes. Both take a Latin-1
 * shortcut when every unit is below 0x80, where the two forms coincide.
 */
#include "QuendrilCore/base/FilePath.h"

namespace {

constexpr char16_t keptByteBase = 0xDC00;

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0 if there is none
// (a stray byte, a cut sequence, an overlong form, a surrogate, or past U+10FFFF).
qsizetype sequenceAt(QByteArrayView bytes, qsizetype at, char32_t& codePoint)
{
    const uchar lead = uchar(bytes[at]);
    qsizetype length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 are left out of the two-byte range because they could only encode values below
    // 0x80, and leads above F4 would start values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const uchar next = uchar(bytes[at + i]);
        if (!isContinuation(next))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below the 0x800 minimum, so it is refused as overlong; ED A0
    // 80 decodes to U+D800, a surrogate, and is refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

void appendUtf8(QByteArray& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

namespace FilePath {

QString fromBytes(QByteArrayView bytes)
{
    // Nearly every path is ASCII, which widens without decoding.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const uchar byte = uchar(bytes[at]);
        if (byte < 0x80) {
            text.append(QChar(byte));
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        if (const qsizetype length = sequenceAt(bytes, at, codePoint)) {
            text.append(QChar::fromUcs4(codePoint));
            at += length;
        } else {
            // Only bytes of 0x80 and above reach here, so kept units fall in U+DC80..U+DCFF; byte
            // 0xE9 becomes U+DCE9.
            text.append(QChar(char16_t(keptByteBase + byte)));
            ++at;
        }
    }
    return text;
}

QByteArray toBytes(QStringView path)
{
    if (isAscii(path))
        return path.toLatin1();
    QByteArray bytes;
    // Three bytes per UTF-16 unit is the most any single unit needs; a surrogate pair takes four
    // bytes for its two units.
    bytes.reserve(path.size() * 3);
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        // A valid pair is one code point above U+FFFF, written as four UTF-8 bytes; the extra
        // increment consumes the low half.
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() &&
            QChar::isLowSurrogate(path[at + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path[at + 1].unicode()));
            ++at;
        } else if (unit >= keptByteBase + 0x80 && unit <= keptByteBase + 0xFF) {
            bytes.append(char(unit - keptByteBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

} // namespace FilePath

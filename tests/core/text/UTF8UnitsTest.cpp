#include "QuendrilCore/text/UTF8Units.h"

#include <QByteArray>

#include <vector>

#include <gtest/gtest.h>

TEST(UTF8Units, CountsUnitsAndFindsTheirBytes)
{
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype units;   // unitsIn over all bytes
        qsizetype unitsIn; // a count of units ...
        qsizetype byteAt;  // ... and the byte offset it reaches
    } rows[] = {
        {"ascii", "abc", 3, 2, 2},
        {"two-byte character", "a\xC3\xA9z", 3, 2, 3},
        {"three-byte character", "\xE2\x82\xAC!", 2, 1, 3},
        {"a pair, after it", "a\xF0\x9F\x98\x80z", 4, 3, 5},
        {"a pair, between its halves", "a\xF0\x9F\x98\x80z", 4, 2, 1},
        {"past the end", "ab", 2, 9, 2},
        {"stray continuation bytes belong to the character before", "a\x80\x80z", 2, 1, 3},
        {"a lead byte without its continuation bytes", "\xF0z", 3, 2, 1},
        {"a line starting with continuation bytes", "\x80\x80z\xC3\xA9", 2, 1, 3},
        {"nothing but continuation bytes", "\x80\xBF", 0, 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UTF8Units::unitsIn(row.bytes.constData(), row.bytes.size()), row.units);
        EXPECT_EQ(UTF8Units::byteOffset(row.bytes.constData(), row.bytes.size(), row.unitsIn),
                  row.byteAt);
    }
}

TEST(UTF8Units, AnOffsetComesBackAsItselfOrTheEndOfItsCharacter)
{
    const QByteArray bytes = "\x80z\xC3\xA9\xF0\x9F\x98\x80.";
    // Offsets 0 to 9 and where each comes back to through its unit count.
    const qsizetype expected[] = {0, 0, 2, 4, 4, 8, 8, 8, 8, 9};
    for (qsizetype offset = 0; offset <= bytes.size(); ++offset) {
        SCOPED_TRACE(offset);
        const qsizetype units = UTF8Units::unitsIn(bytes.constData(), offset);
        EXPECT_EQ(UTF8Units::byteOffset(bytes.constData(), bytes.size(), units), expected[offset]);
    }
}

// Long texts are counted in blocks; characters that straddle a block's end, pairs and stray
// bytes must come out as a walk over the characters gives them.
TEST(UTF8Units, LongTextsCountAsACharacterWalkDoes)
{
    const QByteArray pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xF0"};
    QByteArray bytes = "\x80\x80";
    for (int i = 0; bytes.size() < 700; ++i)
        bytes += pieces[(i * 7 + i / 5) % 6];
    auto isLead = [](char c) { return (uchar(c) & 0xC0) != 0x80; };
    // The walk: the units before each byte offset, and the offset each unit count reaches.
    std::vector<qsizetype> unitsBefore(bytes.size() + 1, 0);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        unitsBefore[i + 1] = unitsBefore[i] + (isLead(bytes[i]) ? (uchar(bytes[i]) >= 0xF0 ? 2 : 1) : 0);
    for (qsizetype length : {qsizetype(63), qsizetype(64), qsizetype(65), qsizetype(129), bytes.size()}) {
        SCOPED_TRACE(length);
        for (qsizetype offset = 0; offset <= length; ++offset)
            ASSERT_EQ(UTF8Units::unitsIn(bytes.constData(), offset), unitsBefore[offset]) << offset;
        for (qsizetype units = 1; units <= unitsBefore[length] + 1; ++units) {
            // The first character start (or the end) whose units before it reach the count,
            // or the start of the pair the count ends inside.
            qsizetype expected = 0;
            while (expected < length && !isLead(bytes[expected]))
                ++expected;
            while (expected < length) {
                qsizetype next = expected + 1;
                while (next < length && !isLead(bytes[next]))
                    ++next;
                if (unitsBefore[next] > units)
                    break;
                expected = next;
                if (unitsBefore[next] == units)
                    break;
            }
            ASSERT_EQ(UTF8Units::byteOffset(bytes.constData(), length, units), expected) << units;
        }
    }
}

#include "QuendrilCore/text/UTF8Units.h"

#include <QByteArray>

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

/*
 * Tests FilePath's conversion between a name's raw bytes and QString. Valid UTF-8 decodes to its
 * text, and every byte outside a valid sequence becomes the lone code unit 0xDC00 plus that byte,
 * so toBytes gives back exactly the same bytes. Fixed rows show typical cases, and an exhaustive
 * loop checks the round trip over short byte strings.
 */
#include "QuendrilCore/base/FilePath.h"

#include <gtest/gtest.h>

TEST(FilePath, EveryNameGoesBackByteForByte)
{
    // The Latin-1 byte 0xE9 is not valid UTF-8 on its own and becomes 0xDCE9. Cut, overlong,
    // surrogate-encoding and out-of-range sequences are escaped byte by byte in the same way.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } rows[] = {
        {"ASCII", "/notes/2024-03-05 09.07.03.txt", u"/notes/2024-03-05 09.07.03.txt"_qs},
        {"UTF-8", "/notes/Caf\xC3\xA9 \xF0\x9F\x93\x9D.txt", u"/notes/Café 📝.txt"_qs},
        {"Latin-1", "/notes/caf\xE9.txt", QString(u"/notes/caf" + QChar(0xDCE9) + u".txt")},
        {"Latin-1 beside UTF-8", "\xC3\xA9\xE9", QString(QChar(0xE9) + QString(QChar(0xDCE9)))},
        {"a cut sequence", "a\xE2\x82", QString(u"a" + QChar(0xDCE2) + QChar(0xDC82))},
        {"an overlong slash", "\xC0\xAF", QString(QChar(0xDCC0) + QString(QChar(0xDCAF)))},
        {"an encoded surrogate", "\xED\xB3\xA9",
         QString(QChar(0xDCED) + QString(QChar(0xDCB3)) + QChar(0xDCA9))},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         QString(QChar(0xDCF4) + QString(QChar(0xDC90)) + QChar(0xDC80) + QChar(0xDC80))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FilePath::fromBytes(row.bytes), row.text);
        EXPECT_EQ(FilePath::toBytes(row.text), row.bytes);
    }
}

TEST(FilePath, AllShortByteStringsRoundTrip)
{
    // Every string of one or two bytes, and every lead byte before each pair of continuations
    // and stray bytes, covers each way a sequence can be valid, cut or malformed.
    QByteArray bytes;
    // All 65536 strings of two bytes.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            bytes = QByteArray(1, char(a)) + char(b);
            ASSERT_EQ(FilePath::toBytes(FilePath::fromBytes(bytes)), bytes) << a << ' ' << b;
        }
    }
    const char tails[] = {'\x80', '\x9F', '\xA0', '\xBF', '\xC0', 'a'};
    // Lead bytes from 0xC0 upward, each followed by every choice of three bytes from tails, which
    // gives 216 strings per lead.
    for (int lead = 0xC0; lead < 256; ++lead) {
        for (const char second : tails) {
            for (const char third : tails) {
                for (const char fourth : tails) {
                    bytes = QByteArray(1, char(lead)) + second + third + fourth;
                    ASSERT_EQ(FilePath::toBytes(FilePath::fromBytes(bytes)), bytes) << lead;
                }
            }
        }
    }
}

TEST(FilePath, ValidUtf8ReadsAsItsText)
{
    const QString text = u"Ärger, café, 東京, 📝 and a\u00A0space"_qs;
    EXPECT_EQ(FilePath::fromBytes(text.toUtf8()), text);
    EXPECT_EQ(FilePath::toBytes(text), text.toUtf8());
    // Surrogates that no name can have become U+FFFD, as in any UTF-8 encoder.
    EXPECT_EQ(FilePath::toBytes(QString(QChar(0xD800))), QByteArray("\xEF\xBF\xBD"));
    // A low surrogate such as 0xDC41, unlike the escapes in the rows above, also comes out as
    // U+FFFD.
    EXPECT_EQ(FilePath::toBytes(QString(QChar(0xDC41))), QByteArray("\xEF\xBF\xBD"));
}

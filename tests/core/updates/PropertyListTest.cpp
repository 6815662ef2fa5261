/*
 * Checks the property-list reader. parse turns XML property-list text into a value that toMap maps
 * to Qt variants, one type per element kind. It refuses input that is broken or ambiguous.
 * decimalInteger accepts only an optionally signed run of decimal digits.
 */
#include "QuendrilCore/updates/PropertyList.h"

#include "TempDir.h"

#include <QDateTime>

#include <gtest/gtest.h>

TEST(PropertyList, ReadsTheValueKinds)
{
    // One dict covers every element kind: an entity in a string, a negative integer, a real, both
    // booleans, Base64 data split by a line break and a space, a UTC date, a mixed array and a
    // self-closed empty string.
    const auto value =
        PropertyList::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\"><dict>\n"
                            "  <key>s</key><string>a &amp; b</string>\n"
                            "  <key>i</key><integer>-42</integer>\n"
                            "  <key>r</key><real>2.5</real>\n"
                            "  <key>t</key><true/>\n"
                            "  <key>f</key><false/>\n"
                            "  <key>d</key><data>aGVs\n bG8=</data>\n"
                            "  <key>date</key><date>2024-03-05T09:07:03Z</date>\n"
                            "  <key>a</key><array><string>x</string><dict/></array>\n"
                            "  <key>empty</key><string/>\n"
                            "</dict></plist>\n");
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value("s").toString(), "a & b");
    // The type is checked as well as the value, because integers come back as LongLong rather than
    // int.
    EXPECT_EQ(map.value("i").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("i").toLongLong(), -42);
    EXPECT_EQ(map.value("r").toDouble(), 2.5);
    EXPECT_EQ(map.value("t").typeId(), QMetaType::Bool);
    EXPECT_TRUE(map.value("t").toBool());
    EXPECT_FALSE(map.value("f").toBool());
    // The line break and space inside the data element do not stop the Base64 from decoding to the
    // five bytes.
    EXPECT_EQ(map.value("d").toByteArray(), "hello");
    EXPECT_EQ(map.value("date").toDateTime().toSecsSinceEpoch(), 1709629623);
    EXPECT_EQ(map.value("a").toList().size(), 2);
    // A self-closed string element still yields a QString-typed value, rather than being dropped
    // or left invalid.
    EXPECT_EQ(map.value("empty").typeId(), QMetaType::QString);
}

TEST(PropertyList, RefusesMalformedLists)
{
    // Each row breaks one rule. They are, in order: no input, no plist root, a key without a
    // value, a repeated key, a value without a key, a fraction in an integer, two top-level
    // values, content after the root, mismatched closing tags, an unknown element, and text inside
    // a boolean.
    const char* rows[] = {
        "",
        "<dict></dict>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><integer>1.5</integer></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><dict></dict></plist><plist/>",
        "<plist><dict><key>a</key><string>unclosed</dict></plist>",
        "<plist><unknown/></plist>",
        "<plist><true>x</true></plist>",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(PropertyList::parse(row));
    }
}

TEST(PropertyList, DecimalIntegersOnly)
{
    EXPECT_EQ(PropertyList::decimalInteger("12"), 12);
    EXPECT_EQ(PropertyList::decimalInteger("+12"), 12);
    EXPECT_EQ(PropertyList::decimalInteger("-12"), -12);
    // Spaces at either end, hex, an exponent and trailing letters all give nullopt. So does a
    // 20-digit number, which is larger than any 64-bit integer.
    for (const char* text : {"", " 12", "12 ", "0x10", "1e3", "12a", "99999999999999999999"})
        EXPECT_EQ(PropertyList::decimalInteger(QString::fromLatin1(text)), std::nullopt) << text;
}

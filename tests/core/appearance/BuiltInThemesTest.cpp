/*
 * Checks the four built-in themes against a table that holds every expected JSON value, and checks
 * that the High Contrast theme keeps text at a 7:1 ratio. Each theme is encoded to pretty JSON and
 * decoded back, which must give an equal Theme. The same bytes are then parsed as a JSON object
 * and compared key by key with one column of the table. Paper's nested "dark" object is compared
 * with its own column. The contrast test composites translucent colours over what lies beneath
 * them before measuring.
 */
#include "QuendrilCore/appearance/BuiltInThemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One JSON value written as JSON text; nullptr where the member is absent.
struct Row {
    const char* key;
    const char* paper;
    const char* paperDark;
    const char* mariana;
    const char* light;
    const char* highContrast;
};

// Every value of the built-in themes, character for character.
const Row table[] = {
    {"name", "\"Paper\"", nullptr, "\"Mariana\"", "\"Light\"", "\"High Contrast\""},
    {"background", "\"#FBF8F1\"", "\"#23211E\"", "\"hsl(210, 15%, 22%)\"", "\"hsl(40, 20%, 98%)\"",
     "\"#000000\""},
    {"foreground", "\"#2B2A27\"", "\"#E6DFD2\"", "\"hsl(219, 28%, 88%)\"", "\"hsl(210, 15%, 20%)\"",
     "\"#FFFFFF\""},
    {"caret", "\"#B4532A\"", "\"#E0915F\"", "\"hsl(32, 93%, 66%)\"", "\"hsl(28, 90%, 45%)\"",
     "\"#FFC266\""},
    {"selection", "\"#F6E3A1\"", "\"#5A4A22\"", "\"hsla(210, 13%, 40%, 0.7)\"",
     "\"hsla(210, 40%, 80%, 0.7)\"", "\"#0A2E8C\""},
    {"selection_border", "\"#E5CF7E\"", "\"#7A6530\"", "\"hsl(210, 13%, 45%)\"",
     "\"hsl(210, 30%, 70%)\"", "\"#8FE3FF\""},
    {"find_highlight", "\"#F4D35E\"", "\"#7D6420\"", "\"hsl(40, 94%, 68%)\"",
     "\"hsl(45, 100%, 60%)\"", "\"#FFFF00\""},
    {"json_string", "\"#3D6B35\"", "\"#A8C79A\"", "\"hsl(114, 31%, 68%)\"",
     "\"hsl(114, 45%, 30%)\"", "\"#B4FFB4\""},
    {"json_key", "\"#7A4A12\"", "\"#E0B47A\"", "\"hsl(180, 36%, 54%)\"", "\"hsl(185, 60%, 30%)\"",
     "\"#A0EEFF\""},
    {"json_number", "\"#8E3B66\"", "\"#E3A3C4\"", "\"hsl(32, 93%, 66%)\"", "\"hsl(28, 85%, 40%)\"",
     "\"#FFDCA0\""},
    {"json_literal", "\"#A33A2C\"", "\"#F09A8A\"", "\"hsl(357, 79%, 65%)\"",
     "\"hsl(357, 70%, 45%)\"", "\"#FFC4C4\""},
    {"json_literal_italic", "false", nullptr, "true", "true", "false"},
    {"json_punctuation", "\"#6B6458\"", "\"#A39B8D\"", "\"hsl(221, 12%, 69%)\"",
     "\"hsl(221, 10%, 45%)\"", "\"#EBEBEB\""},
    {"json_bracket", "\"#2B2A27\"", "\"#E6DFD2\"", "\"hsl(0, 0%, 100%)\"", "\"hsl(210, 15%, 20%)\"",
     "\"#FFFFFF\""},
    {"link", "\"#1F5A8A\"", "\"#8FB9E3\"", "\"hsl(210, 50%, 60%)\"", "\"hsl(210, 70%, 40%)\"",
     "\"#8FE3FF\""},
    {"code_keyword", "\"#7B3F8C\"", "\"#D2A8E0\"", "\"hsl(300, 30%, 68%)\"",
     "\"hsl(300, 40%, 40%)\"", "\"#FFC8F5\""},
    {"code_command", "\"#1F5A8A\"", "\"#8FB9E3\"", "\"hsl(210, 50%, 60%)\"",
     "\"hsl(210, 70%, 40%)\"", "\"#A0EEFF\""},
    {"code_variable", "\"#A3471B\"", "\"#F0A878\"", "\"hsl(13, 93%, 66%)\"",
     "\"hsl(13, 80%, 45%)\"", "\"#FFE680\""},
    {"code_comment", "\"#6B6458\"", "\"#A39B8D\"", "\"hsl(221, 12%, 69%)\"",
     "\"hsl(221, 10%, 50%)\"", "\"#DADADA\""},
    {"tab_bar", "\"#F1ECE0\"", "\"#1A1916\"", nullptr, nullptr, "\"#1A1A1A\""},
    {"status_line", "\"#F1ECE0\"", "\"#1A1916\"", nullptr, nullptr, "\"#1A1A1A\""},
    {"font", "\"New York\"", nullptr, nullptr, nullptr, nullptr},
    {"line_spacing", "1.6", nullptr, nullptr, nullptr, nullptr},
    {"margin", "56", nullptr, nullptr, nullptr, nullptr},
    {"line_number", nullptr, nullptr, nullptr, nullptr, "\"#DADADA\""},
};

// Wrapping the text in brackets makes a bare scalar such as 56 or false a valid JSON document.
// Element 0 is that value, and it is undefined when the cell text does not parse.
QJsonValue valueOf(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Compares one theme's JSON object with one column of the table.
void expectColumn(const QJsonObject& object, const char* Row::*column)
{
    QStringList expectedKeys;
    for (const Row& row : table) {
        SCOPED_TRACE(row.key);
        const char* expected = row.*column;
        if (!expected) {
            EXPECT_FALSE(object.contains(row.key));
            continue;
        }
        expectedKeys << row.key;
        // Catches a malformed cell in the table, which would otherwise compare as undefined and
        // give a confusing failure.
        ASSERT_FALSE(valueOf(expected).isUndefined()) << expected;
        EXPECT_EQ(object.value(row.key), valueOf(expected)) << "expected " << expected;
    }
    // "dark" is compared separately, so it is dropped here. Sorting the expected keys and
    // comparing the lists fails on any key the theme has beyond the table.
    QStringList keys = object.keys();
    keys.removeOne("dark");
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);
}

QJsonObject decodedPretty(const Theme& theme)
{
    const QByteArray bytes = theme.encodedPretty();
    const Result<Theme, ThemeError> back = Theme::decode(bytes);
    // EXPECT rather than ASSERT, so the JSON object is still returned and compared even when
    // decoding fails. The equality check runs only when there is a value to dereference.
    EXPECT_TRUE(back.has_value());
    if (back.has_value()) {
        EXPECT_EQ(*back, theme);
    }
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

TEST(BuiltInThemes, HoldEveryValueOfTheTable)
{
    const QList<Theme> all = BuiltInThemes::all();
    // The order of all() is checked too, with Paper first and High Contrast last.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0], BuiltInThemes::paper());
    EXPECT_EQ(all[1], BuiltInThemes::mariana());
    EXPECT_EQ(all[2], BuiltInThemes::light());
    EXPECT_EQ(all[3], BuiltInThemes::highContrast());

    {
        SCOPED_TRACE("Paper");
        const QJsonObject paper = decodedPretty(all[0]);
        expectColumn(paper, &Row::paper);
        // ASSERT because the next lines read the nested object and would compare an empty one
        // otherwise.
        ASSERT_TRUE(paper.value("dark").isObject());
        SCOPED_TRACE("Paper, dark");
        expectColumn(paper.value("dark").toObject(), &Row::paperDark);
    }
    {
        SCOPED_TRACE("Mariana");
        const QJsonObject mariana = decodedPretty(all[1]);
        expectColumn(mariana, &Row::mariana);
        EXPECT_FALSE(mariana.contains("dark"));
    }
    {
        SCOPED_TRACE("Light");
        const QJsonObject light = decodedPretty(all[2]);
        expectColumn(light, &Row::light);
        EXPECT_FALSE(light.contains("dark"));
    }
    {
        SCOPED_TRACE("High Contrast");
        const QJsonObject highContrast = decodedPretty(all[3]);
        expectColumn(highContrast, &Row::highContrast);
        EXPECT_FALSE(highContrast.contains("dark"));
    }
    // The round trip and the table do not show that the values make a usable theme, so isValid is
    // checked separately.
    for (const Theme& theme : all)
        EXPECT_TRUE(theme.isValid()) << theme.name.toStdString();
}

namespace {

// Alpha compositing of top over an opaque bottom, with the result kept opaque. For example, white
// at 0.75 over black gives 0.75 in each channel.
RGBA over(const RGBA& top, double alpha, const RGBA& bottom)
{
    return {top.r * alpha + bottom.r * (1 - alpha), top.g * alpha + bottom.g * (1 - alpha),
            top.b * alpha + bottom.b * (1 - alpha), 1};
}

} // namespace

TEST(BuiltInThemes, HighContrastTextIsAtLeastSevenToOneOnWhateverItIsDrawnOn)
{
    // The dark and light resolutions must be equal, so checking one covers both.
    const Theme theme = BuiltInThemes::highContrast().resolved(Theme::Appearance::dark);
    ASSERT_EQ(theme, BuiltInThemes::highContrast().resolved(Theme::Appearance::light));
    const RGBA background = Theme::rgba(theme.background);
    const RGBA fallback{1, 0, 1, 1}; // a colour the theme left out fails the ratio
    const auto own = [&](const std::optional<QString>& colour) {
        // Optional colours resolve to the theme's own value. A missing one becomes the fallback,
        // which fails the ratio.
        return colour ? Theme::rgba(*colour) : fallback;
    };
    struct Surface {
        const char* name;
        RGBA colour;
    };
    const Surface surfaces[] = {
        {"background", background},
        {"selection",
         over(Theme::rgba(theme.selection), Theme::rgba(theme.selection).a, background)},
    };
    struct Ink {
        const char* name;
        RGBA colour;
    };
    const Ink inks[] = {
        {"text", Theme::rgba(theme.foreground)},
        {"link", own(theme.link)},
        {"code keyword", own(theme.codeKeyword)},
        {"code command", own(theme.codeCommand)},
        {"code variable", own(theme.codeVariable)},
        {"code comment", own(theme.codeComment)},
        {"JSON string", Theme::rgba(theme.jsonString)},
        {"JSON key", Theme::rgba(theme.jsonKey)},
        {"JSON number", Theme::rgba(theme.jsonNumber)},
        {"JSON literal", Theme::rgba(theme.jsonLiteral)},
        {"JSON punctuation", Theme::rgba(theme.jsonPunctuation)},
        {"JSON bracket", Theme::rgba(theme.jsonBracket)},
        {"caret", Theme::rgba(theme.caret)},
    };
    // Every ink is checked on both surfaces, 13 inks by 2 surfaces, so 26 ratios in all.
    for (const Surface& surface : surfaces) {
        for (const Ink& ink : inks) {
            SCOPED_TRACE(std::string(ink.name) + " on " + surface.name);
            EXPECT_GE(ink.colour.contrast(surface.colour), 7.0);
        }
    }
    struct Pair {
        const char* name;
        RGBA ink;
        RGBA paper;
    };
    // These pairs are drawn on a surface other than the background or selection, so each one names
    // its own paper.
    const Pair others[] = {
        {"line numbers", own(theme.lineNumber), background},
        // The status line writes the foreground at 0.75 over its own colour.
        {"status line", over(Theme::rgba(theme.foreground), 0.75, own(theme.statusLine)),
         own(theme.statusLine)},
        {"tab title", Theme::rgba(theme.foreground), own(theme.tabBar)},
        // The search panel writes its matches in black; the editor frames them.
        {"search match", RGBA{0, 0, 0, 1}, Theme::rgba(theme.findHighlight)},
    };
    for (const Pair& pair : others) {
        SCOPED_TRACE(pair.name);
        EXPECT_GE(pair.ink.contrast(pair.paper), 7.0);
    }
}

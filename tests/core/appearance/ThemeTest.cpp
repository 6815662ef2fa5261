/*
 * Covers decoding, validation, encoding, dark resolution and colour lookup for Theme. Test themes
 * start from minimalTheme, are changed by a lambda, and then go through Theme::decode.
 * decodeOrFail records a refusal but still returns a theme, so the test keeps running. The tests
 * pin the order in which decode reports errors, the clamps on derived text values, how resolved
 * applies the dark overrides, and the four-step fallback for optional colours. Colours are
 * compared as parsed RGBA, so any notation can be expected.
 */
#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/appearance/ColorParser.h"
#include "QuendrilCore/appearance/Theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using Kind = ThemeError::Kind;

// The smallest valid theme file: the name, the twelve required colours and the italic flag.
QJsonObject minimalTheme()
{
    return QJsonObject{
        {"name", "Mine"},
        {"background", "#101010"},
        {"foreground", "#EEEEEE"},
        {"caret", "#FF8800"},
        {"selection", "hsla(210, 13%, 40%, 0.7)"},
        {"selection_border", "#444444"},
        {"find_highlight", "#FFDD00"},
        {"json_string", "#00AA00"},
        {"json_key", "#00AAAA"},
        {"json_number", "#AA00AA"},
        {"json_literal", "#AA0000"},
        {"json_literal_italic", true},
        {"json_punctuation", "#888888"},
        {"json_bracket", "#FFFFFF"},
    };
}

QByteArray bytesOf(const QJsonObject& object)
{
    // Theme::decode takes raw bytes, so test objects are serialised to compact JSON first.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Theme decodeOrFail(const QJsonObject& object)
{
    const Result<Theme, ThemeError> theme = Theme::decode(bytesOf(object));
    // On a refusal, the failure message names the member key the error points to.
    EXPECT_TRUE(theme.has_value()) << "error key " << theme.error().key.toStdString();
    // Returns a default Theme after a recorded failure, so callers can keep checking fields
    // instead of crashing on an empty result.
    return theme.has_value() ? *theme : Theme{};
}

Theme minimalWith(std::function<void(QJsonObject&)> change)
{
    QJsonObject object = minimalTheme();
    change(object);
    return decodeOrFail(object);
}

void expectColor(const RGBA& actual, QStringView expected)
{
    // The expected string goes through ColorParser, so a hex and an hsl spelling of the same
    // colour compare equal by their RGBA value.
    const std::optional<RGBA> colour = ColorParser::parse(expected);
    ASSERT_TRUE(colour.has_value()) << expected.toString().toStdString();
    EXPECT_EQ(actual, *colour) << "expected " << expected.toString().toStdString();
}

} // namespace

TEST(Theme, DecodesRequiredAndOptionalMembers)
{
    const Theme minimal = decodeOrFail(minimalTheme());
    EXPECT_EQ(minimal.name, u"Mine"_qs);
    EXPECT_EQ(minimal.selection, u"hsla(210, 13%, 40%, 0.7)"_qs);
    EXPECT_TRUE(minimal.jsonLiteralItalic);
    EXPECT_EQ(minimal.link, std::nullopt);
    EXPECT_EQ(minimal.margin, std::nullopt);
    EXPECT_FALSE(minimal.hasDarkVariant());

    // Null optional members are absent; unknown members are ignored.
    const Theme withNulls = minimalWith([](QJsonObject& o) {
        o["link"] = QJsonValue::Null;
        o["font"] = QJsonValue::Null;
        o["margin"] = QJsonValue::Null;
        o["dark"] = QJsonValue::Null;
        o["comment"] = "not a member";
    });
    EXPECT_EQ(withNulls, minimal);

    const Theme full = minimalWith([](QJsonObject& o) {
        o["link"] = "#0000FF";
        o["status_line"] = "#202020";
        o["font"] = "Fira Code";
        o["line_spacing"] = 1.25;
        o["margin"] = 12;
        // The dark object may hold any subset of colour members plus the italic flag. Its null
        // members stay unset, so it equals a ThemeColors with only the background and the flag
        // set.
        o["dark"] = QJsonObject{{"background", "#000000"},
                                {"json_literal_italic", false},
                                {"code_comment", QJsonValue::Null}};
    });
    EXPECT_EQ(full.link, u"#0000FF"_qs);
    EXPECT_EQ(full.statusLine, u"#202020"_qs);
    EXPECT_EQ(full.font, u"Fira Code"_qs);
    EXPECT_EQ(full.lineSpacing, 1.25);
    EXPECT_EQ(full.margin, 12.0);
    ThemeColors dark;
    dark.background = u"#000000"_qs;
    dark.jsonLiteralItalic = false;
    EXPECT_EQ(full.dark, dark);
}

TEST(Theme, DecodeRefusesBadFiles)
{
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        ThemeError expected;
    };
    // decode reports a missing required member, a wrong JSON type, or a string ColorParser
    // rejects. Null counts as a wrong type for a required colour but as absent for an optional
    // one. Keys inside the dark object are reported with a "dark." prefix.
    const Row rows[] = {
        {"no name", [](QJsonObject& o) { o.remove("name"); }, {Kind::missingMember, u"name"_qs}},
        {"no json_bracket",
         [](QJsonObject& o) { o.remove("json_bracket"); },
         {Kind::missingMember, u"json_bracket"_qs}},
        {"no italic flag",
         [](QJsonObject& o) { o.remove("json_literal_italic"); },
         {Kind::missingMember, u"json_literal_italic"_qs}},
        {"null required colour",
         [](QJsonObject& o) { o["caret"] = QJsonValue::Null; },
         {Kind::wrongType, u"caret"_qs}},
        {"italic flag as text",
         [](QJsonObject& o) { o["json_literal_italic"] = "true"; },
         {Kind::wrongType, u"json_literal_italic"_qs}},
        {"name as number", [](QJsonObject& o) { o["name"] = 3; }, {Kind::wrongType, u"name"_qs}},
        {"link as number", [](QJsonObject& o) { o["link"] = 255; }, {Kind::wrongType, u"link"_qs}},
        {"margin as text",
         [](QJsonObject& o) { o["margin"] = "56"; },
         {Kind::wrongType, u"margin"_qs}},
        {"dark as array",
         [](QJsonObject& o) { o["dark"] = QJsonArray{}; },
         {Kind::wrongType, u"dark"_qs}},
        {"dark background as number",
         [](QJsonObject& o) {
             o["dark"] = QJsonObject{{"background", 0}};
         },
         {Kind::wrongType, u"dark.background"_qs}},
        {"dark italic as text",
         [](QJsonObject& o) {
             o["dark"] = QJsonObject{{"json_literal_italic", "no"}};
         },
         {Kind::wrongType, u"dark.json_literal_italic"_qs}},
        {"link is a colour name",
         [](QJsonObject& o) { o["link"] = "blue"; },
         {Kind::badColor, u"link"_qs}},
        {"bad dark background",
         [](QJsonObject& o) {
             o["dark"] = QJsonObject{{"background", "#12345"}};
         },
         {Kind::badColor, u"dark.background"_qs}},
        {"first bad colour in order wins",
         [](QJsonObject& o) {
             o["dark"] = QJsonObject{{"background", "x"}};
             o["code_comment"] = "x";
             o["json_bracket"] = "x";
         },
         {Kind::badColor, u"json_bracket"_qs}},
        {"optional colours before dark ones",
         [](QJsonObject& o) {
             o["dark"] = QJsonObject{{"background", "x"}};
             o["status_line"] = "x";
         },
         {Kind::badColor, u"status_line"_qs}},
        {"a form error comes before a bad colour",
         [](QJsonObject& o) {
             o["background"] = "x";
             o["dark"] = QJsonObject{{"link", true}};
         },
         {Kind::wrongType, u"dark.link"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject object = minimalTheme();
        row.change(object);
        const Result<Theme, ThemeError> theme = Theme::decode(bytesOf(object));
        ASSERT_FALSE(theme.has_value());
        EXPECT_EQ(theme.error(), row.expected) << "got key " << theme.error().key.toStdString();
        // isDecodingError separates form errors from colour errors: it is true for every kind in
        // these rows except badColor.
        EXPECT_EQ(theme.error().isDecodingError(), row.expected.kind != Kind::badColor);
    }

    // Broken or empty bytes give notJSON; valid JSON that is not an object gives notAnObject.
    EXPECT_EQ(Theme::decode("{\"name\": ").error().kind, Kind::notJSON);
    EXPECT_EQ(Theme::decode("").error().kind, Kind::notJSON);
    EXPECT_EQ(Theme::decode("[1, 2]").error().kind, Kind::notAnObject);
}

TEST(Theme, ColorFieldsListRequiredThenOptionalThenDark)
{
    const Theme theme = minimalWith([](QJsonObject& o) {
        o["status_line"] = "#000001";
        o["link"] = "#000002";
        o["font"] = "Not a colour";
        o["dark"] = QJsonObject{
            {"code_command", "#000003"}, {"json_literal_italic", false}, {"foreground", "#000004"}};
    });
    QStringList keys;
    // colorFields lists the required colours in a fixed order, then the optional ones that are
    // set, then the dark ones with a "dark." prefix. Font and the italic flag are not colours and
    // are left out. The order follows the fields, not the file: status_line is set before link
    // here, yet link is listed first.
    for (const auto& [key, colour] : theme.colorFields())
        keys << key;
    EXPECT_EQ(keys, (QStringList{"background", "foreground", "caret", "selection",
                                 "selection_border", "find_highlight", "json_string", "json_key",
                                 "json_number", "json_literal", "json_punctuation", "json_bracket",
                                 "link", "status_line", "dark.foreground", "dark.code_command"}));
    EXPECT_EQ(theme.colorFields().last().second, u"#000003"_qs);
    EXPECT_TRUE(theme.isValid());

    Theme broken = theme;
    broken.dark->foreground = u"#XYZXYZ"_qs;
    // isValid checks every field colorFields lists, so a single unreadable dark colour makes the
    // theme invalid.
    EXPECT_FALSE(broken.isValid());
}

TEST(Theme, DerivedTextValues)
{
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        QString font;
        double lineSpacing;
        double margin;
    };
    // textFont trims blanks and falls back to Menlo when nothing is left. Line spacing clamps into
    // 0.8 to 3 with a default of 1. Margin clamps into 0 to 200 with a default of 6.
    const Row rows[] = {
        {"defaults", [](QJsonObject&) {}, u"Menlo"_qs, 1.0, 6.0},
        {"in range",
         [](QJsonObject& o) {
             o["font"] = "  Fira Code\t";
             o["line_spacing"] = 1.6;
             o["margin"] = 56;
         },
         u"Fira Code"_qs, 1.6, 56.0},
        {"below the bounds",
         [](QJsonObject& o) {
             o["font"] = "   ";
             o["line_spacing"] = 0.5;
             o["margin"] = -5;
         },
         u"Menlo"_qs, 0.8, 0.0},
        {"above the bounds",
         [](QJsonObject& o) {
             o["line_spacing"] = 10;
             o["margin"] = 500;
         },
         u"Menlo"_qs, 3.0, 200.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Theme theme = minimalWith(row.change);
        EXPECT_EQ(theme.textFont(), row.font);
        EXPECT_DOUBLE_EQ(theme.textLineSpacing(), row.lineSpacing);
        EXPECT_DOUBLE_EQ(theme.textMargin(), row.margin);
    }

    Theme notANumber = decodeOrFail(minimalTheme());
    // A NaN margin gives 0, not the default 6, while a NaN spacing gives the default 1.
    notANumber.margin = std::numeric_limits<double>::quiet_NaN();
    notANumber.lineSpacing = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(notANumber.textMargin(), 0.0);
    EXPECT_EQ(notANumber.textLineSpacing(), 1.0);
}

TEST(Theme, EncodesPrettyAndDecodesBack)
{
    const Theme theme = minimalWith([](QJsonObject& o) {
        o["font"] = "Fonts/Mono";
        o["line_spacing"] = 1.3;
        o["margin"] = 0;
        o["code_variable"] = "#123456";
        o["dark"] = QJsonObject{};
    });
    // Slashes stay unescaped, members are indented four spaces, and unset optionals such as link
    // are left out, yet the bytes decode to an equal theme. An empty dark object is kept, so
    // hasDarkVariant stays true.
    const QByteArray bytes = theme.encodedPretty();
    EXPECT_TRUE(bytes.contains("\"Fonts/Mono\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\n    \"")) << "not indented";
    EXPECT_FALSE(bytes.contains("\"link\""));
    const Result<Theme, ThemeError> back = Theme::decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, theme);
    EXPECT_TRUE(back->hasDarkVariant());

    Theme infinite = theme;
    infinite.lineSpacing = std::numeric_limits<double>::infinity();
    // A number JSON cannot hold, such as infinity, makes encodedPretty return empty bytes instead
    // of a document.
    EXPECT_EQ(infinite.encodedPretty(), QByteArray());
}

TEST(Theme, BadColourStringsAreMagenta)
{
    const RGBA magenta{1, 0, 1, 1};
    // Theme::rgba does not fail on an unreadable string, empty included: it yields opaque magenta.
    // In the eight-digit hex, the last pair 80 reads as alpha 128/255.
    EXPECT_EQ(Theme::rgba(u"blue"), magenta);
    EXPECT_EQ(Theme::rgba(u""), magenta);
    EXPECT_EQ(Theme::rgba(u"#00FF0080"), (RGBA{0, 1, 0, 128 / 255.0}));
}

TEST(Theme, ResolvesForTheAppearance)
{
    const Theme& paper = BuiltInThemes::paper();
    // Resolving for dark lays Paper's dark overrides over its base values and drops them, so the
    // result has no dark variant of its own. Name, font, spacing and margin come from the base.
    const Theme night = paper.resolved(Theme::Appearance::dark);
    EXPECT_EQ(night.background, u"#23211E"_qs);
    EXPECT_EQ(night.tabBar, u"#1A1916"_qs);
    EXPECT_EQ(night.codeVariable, u"#F0A878"_qs);
    EXPECT_EQ(night.name, u"Paper"_qs);
    EXPECT_EQ(night.font, u"New York"_qs);
    EXPECT_EQ(night.lineSpacing, 1.6);
    EXPECT_EQ(night.margin, 56.0);
    EXPECT_FALSE(night.jsonLiteralItalic);
    EXPECT_FALSE(night.hasDarkVariant());

    Theme paperWithoutDark = paper;
    paperWithoutDark.dark.reset();
    // Resolving for light only drops the dark overrides; every base value stays.
    EXPECT_EQ(paper.resolved(Theme::Appearance::light), paperWithoutDark);

    const Theme mariana = BuiltInThemes::mariana();
    // A built-in with no dark variant resolves to itself.
    EXPECT_EQ(mariana.resolved(Theme::Appearance::dark), mariana);

    // Only members present in the overrides change, the italic flag among them.
    const Theme partial = minimalWith([](QJsonObject& o) {
        o["dark"] = QJsonObject{{"json_literal_italic", false}, {"link", "#0000FF"}};
    });
    const Theme partialNight = partial.resolved(Theme::Appearance::dark);
    EXPECT_FALSE(partialNight.jsonLiteralItalic);
    EXPECT_EQ(partialNight.link, u"#0000FF"_qs);
    EXPECT_EQ(partialNight.background, partial.background);
    EXPECT_EQ(partialNight.link, u"#0000FF"_qs);
}

TEST(Theme, OptionalColoursFallBackInFourSteps)
{
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        std::optional<QString> Theme::*field;
        QString Theme::*fallback;
        QString expected;
    };
    // optionalColor tries four sources in order. First comes the theme's own value. Next is the
    // same member of a built-in whose name matches, ignoring case. Then comes the same member of
    // Mariana when the page background is dark or unparsable, or of Light when it is light. Last
    // is the given fallback field, used when that base lacks the member too, as tabBar shows.
    const Row rows[] = {
        {"own colour", [](QJsonObject& o) { o["link"] = "#0000FF"; }, &Theme::link, &Theme::jsonKey,
         u"#0000FF"_qs},
        {"built-in namesake in another case", [](QJsonObject& o) { o["name"] = "paper"; },
         &Theme::link, &Theme::jsonKey, u"#1F5A8A"_qs},
        {"namesake beats brightness",
         [](QJsonObject& o) {
             o["name"] = "MARIANA";
             o["background"] = "#FFFFFF";
         },
         &Theme::codeKeyword, &Theme::jsonLiteral, u"hsl(300, 30%, 68%)"_qs},
        {"dark page takes Mariana's", [](QJsonObject&) {}, &Theme::codeComment,
         &Theme::jsonPunctuation, u"hsl(221, 12%, 69%)"_qs},
        {"light page takes Light's", [](QJsonObject& o) { o["background"] = "#F0F0F0"; },
         &Theme::codeComment, &Theme::jsonPunctuation, u"hsl(221, 10%, 50%)"_qs},
        {"unparsable page counts as dark", [](QJsonObject& o) { o["background"] = "hsl(1, 2, 3)"; },
         &Theme::codeVariable, &Theme::jsonNumber, u"hsl(13, 93%, 66%)"_qs},
        {"no base colour gives the fallback", [](QJsonObject&) {}, &Theme::tabBar, &Theme::jsonKey,
         u"#00AAAA"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject object = minimalTheme();
        row.change(object);
        // Decoding would refuse the unparsable page, so build the theme by hand there.
        Result<Theme, ThemeError> decoded = Theme::decode(bytesOf(object));
        Theme theme = decoded.has_value() ? *decoded : decodeOrFail(minimalTheme());
        if (!decoded.has_value())
            theme.background = object["background"].toString();
        // row.field and row.fallback are member pointers, so one loop covers link, the code
        // colours and tabBar.
        expectColor(theme.optionalColor(row.field, row.fallback), row.expected);
    }

    Theme unparsable = decodeOrFail(minimalTheme());
    // A link ColorParser cannot read is passed over for the json_key fallback. When that is
    // unreadable as well, linkColor gives magenta.
    unparsable.link = u"blue"_qs;
    expectColor(unparsable.linkColor(), u"#00AAAA");
    unparsable.jsonKey = u"teal"_qs;
    EXPECT_EQ(unparsable.linkColor(), (RGBA{1, 0, 1, 1}));
}

/*
 * Reads and writes theme JSON and derives drawing values from a decoded theme. Two tables pair
 * each colour key with its Theme member and the matching ThemeColors member, and every pass walks
 * them in the same order: decoding the top level and the "dark" object, encoding, listing colours
 * and resolving the dark variant. MemberReader keeps only its first error and goes on reading, so
 * decode reads every member and checks the error once. Colour strings are parsed only in decode's
 * final validation and by the accessors, which fall back to built-in themes and finally to
 * magenta.
 */
#include "QuendrilCore/appearance/Theme.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/appearance/ColorParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// A colour the top level must hold: its JSON key, the plain string member of Theme, and the
// optional ThemeColors member that carries its dark override.
struct RequiredColor {
    QLatin1StringView key;
    QString Theme::*field;
    std::optional<QString> ThemeColors::*override;
};

// A colour the top level may leave out, so its Theme member is optional as well; decode reads it
// as absent when missing or null.
struct OptionalColor {
    QLatin1StringView key;
    std::optional<QString> Theme::*field;
    std::optional<QString> ThemeColors::*override;
};

// In file order; `colorFields` and `badColor` follow it.
const RequiredColor requiredColors[] = {
    {"background"_L1, &Theme::background, &ThemeColors::background},
    {"foreground"_L1, &Theme::foreground, &ThemeColors::foreground},
    {"caret"_L1, &Theme::caret, &ThemeColors::caret},
    {"selection"_L1, &Theme::selection, &ThemeColors::selection},
    {"selection_border"_L1, &Theme::selectionBorder, &ThemeColors::selectionBorder},
    {"find_highlight"_L1, &Theme::findHighlight, &ThemeColors::findHighlight},
    {"json_string"_L1, &Theme::jsonString, &ThemeColors::jsonString},
    {"json_key"_L1, &Theme::jsonKey, &ThemeColors::jsonKey},
    {"json_number"_L1, &Theme::jsonNumber, &ThemeColors::jsonNumber},
    {"json_literal"_L1, &Theme::jsonLiteral, &ThemeColors::jsonLiteral},
    {"json_punctuation"_L1, &Theme::jsonPunctuation, &ThemeColors::jsonPunctuation},
    {"json_bracket"_L1, &Theme::jsonBracket, &ThemeColors::jsonBracket},
};

// Walked after json_literal_italic in every pass; encodedPretty writes an entry only when it is
// present, and optionalColor supplies a value when it is absent.
const OptionalColor optionalColors[] = {
    {"link"_L1, &Theme::link, &ThemeColors::link},
    {"code_keyword"_L1, &Theme::codeKeyword, &ThemeColors::codeKeyword},
    {"code_command"_L1, &Theme::codeCommand, &ThemeColors::codeCommand},
    {"code_variable"_L1, &Theme::codeVariable, &ThemeColors::codeVariable},
    {"code_comment"_L1, &Theme::codeComment, &ThemeColors::codeComment},
    {"tab_bar"_L1, &Theme::tabBar, &ThemeColors::tabBar},
    {"status_line"_L1, &Theme::statusLine, &ThemeColors::statusLine},
    {"line_number"_L1, &Theme::lineNumber, &ThemeColors::lineNumber},
};

// The one non-colour member read, written and resolved both at the top level and in dark, always
// between the two colour tables; colorFields leaves it out.
constexpr QLatin1StringView italicKey = "json_literal_italic"_L1;

// Reads members of one JSON object; `prefix` is "dark." inside the overrides, for the key that
// an error names.
class MemberReader {
public:
    // The object is held by reference, so the reader must not outlive it; decode and decodeColors
    // each create both in the same scope.
    MemberReader(const QJsonObject& object, QLatin1StringView prefix)
        : m_object(object)
        , m_prefix(prefix)
    {
    }

    // Empty while every read so far has matched; callers check it once after all reads.
    std::optional<ThemeError> error() const { return m_error; }

    QString requiredString(QLatin1StringView key)
    {
        // A null counts as the wrong type here, unlike in the optional readers, so a required
        // member cannot be nulled out.
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            fail(ThemeError::Kind::missingMember, key);
        else if (!value.isString())
            fail(ThemeError::Kind::wrongType, key);
        // Returned even after a failure; toString of a missing or non-string value is an empty
        // string, which the caller discards once it sees the error.
        return value.toString();
    }

    bool requiredBool(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            fail(ThemeError::Kind::missingMember, key);
        else if (!value.isBool())
            fail(ThemeError::Kind::wrongType, key);
        // toBool of a missing or non-boolean value is false; the recorded error makes that value
        // unused.
        return value.toBool();
    }

    std::optional<QString> optionalString(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        // Missing and null both mean absent, so an explicit null leaves the field unset without an
        // error.
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            fail(ThemeError::Kind::wrongType, key);
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<bool> optionalBool(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            fail(ThemeError::Kind::wrongType, key);
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<double> optionalNumber(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // isDouble holds for every JSON number, whole numbers included, so "margin": 8 is
        // accepted.
        if (!value.isDouble()) {
            fail(ThemeError::Kind::wrongType, key);
            return std::nullopt;
        }
        return value.toDouble();
    }

    // The member as an object, nothing when absent or null.
    std::optional<QJsonObject> optionalObject(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // An array or scalar under this key is a type error, not an absent member.
        if (!value.isObject()) {
            fail(ThemeError::Kind::wrongType, key);
            return std::nullopt;
        }
        return value.toObject();
    }

private:
    // The first error is the one reported.
    void fail(ThemeError::Kind kind, QLatin1StringView key)
    {
        // For example, a missing background followed by a mistyped caret reports missingMember for
        // background only.
        if (!m_error)
            m_error = ThemeError{kind, QString(m_prefix + key)};
    }

    const QJsonObject& m_object;
    QLatin1StringView m_prefix;
    std::optional<ThemeError> m_error;
};

Result<ThemeColors, ThemeError> decodeColors(const QJsonObject& object)
{
    // Every member is optional here, including the twelve required at the top level, so a partial
    // set of overrides decodes; an absent or null key leaves its field empty.
    MemberReader reader(object, "dark."_L1);
    ThemeColors colors;
    for (const RequiredColor& color : requiredColors)
        colors.*color.override = reader.optionalString(color.key);
    colors.jsonLiteralItalic = reader.optionalBool(italicKey);
    for (const OptionalColor& color : optionalColors)
        colors.*color.override = reader.optionalString(color.key);
    if (const std::optional<ThemeError> error = reader.error())
        return unexpected(*error);
    return colors;
}

bool isCaseInsensitivelyEqual(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

Result<Theme, ThemeError> Theme::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Syntax errors and a top level that is not an object name no key.
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(ThemeError{ThemeError::Kind::notJSON, {}});
    if (!document.isObject())
        return unexpected(ThemeError{ThemeError::Kind::notAnObject, {}});

    const QJsonObject object = document.object();
    // An empty prefix: errors at the top level name the bare key.
    MemberReader reader(object, {});
    Theme theme;
    theme.name = reader.requiredString("name"_L1);
    for (const RequiredColor& color : requiredColors)
        theme.*color.field = reader.requiredString(color.key);
    theme.jsonLiteralItalic = reader.requiredBool(italicKey);
    for (const OptionalColor& color : optionalColors)
        theme.*color.field = reader.optionalString(color.key);
    theme.font = reader.optionalString("font"_L1);
    theme.lineSpacing = reader.optionalNumber("line_spacing"_L1);
    theme.margin = reader.optionalNumber("margin"_L1);
    const std::optional<QJsonObject> dark = reader.optionalObject("dark"_L1);
    // Checked before dark is decoded, so a top-level error is reported ahead of any error inside
    // dark.
    if (const std::optional<ThemeError> error = reader.error())
        return unexpected(*error);
    if (dark) {
        // An error from dark already carries its "dark." prefix and is passed on unchanged.
        Result<ThemeColors, ThemeError> colors = decodeColors(*dark);
        if (!colors)
            return unexpected(colors.error());
        theme.dark = std::move(*colors);
    }

    // Colours are validated only after the whole structure decodes, in colorFields order: required
    // colours, present optional ones, then dark overrides. The first failure is returned, so an
    // unparsable dark.caret is reported only when every top-level colour parses.
    for (const auto& [key, colour] : theme.colorFields()) {
        if (!ColorParser::parse(colour))
            return unexpected(ThemeError{ThemeError::Kind::badColor, key});
    }
    return theme;
}

// Members are inserted in table order, but QJsonObject keeps its keys sorted, so the output is
// alphabetical; the trailing newline of Indented output is kept.
QByteArray Theme::encodedPretty() const
{
    // JSON has no infinity or NaN; Qt would write them as null and change the theme.
    if ((lineSpacing && !std::isfinite(*lineSpacing)) || (margin && !std::isfinite(*margin)))
        return {};

    QJsonObject object;
    object.insert("name"_L1, name);
    for (const RequiredColor& color : requiredColors)
        object.insert(color.key, this->*color.field);
    object.insert(italicKey, jsonLiteralItalic);
    for (const OptionalColor& color : optionalColors) {
        // Absent optional colours are omitted rather than written as null; decode reads both ways
        // as absent.
        if (const std::optional<QString>& value = this->*color.field)
            object.insert(color.key, *value);
    }
    if (font)
        object.insert("font"_L1, *font);
    if (lineSpacing)
        object.insert("line_spacing"_L1, *lineSpacing);
    if (margin)
        object.insert("margin"_L1, *margin);
    // A dark member with no overrides still writes "dark": {}, so hasDarkVariant survives a round
    // trip.
    if (dark) {
        QJsonObject overrides;
        for (const RequiredColor& color : requiredColors) {
            if (const std::optional<QString>& value = *dark.*color.override)
                overrides.insert(color.key, *value);
        }
        // Only a present flag is written, so an override of false stays distinct from no override.
        if (dark->jsonLiteralItalic)
            overrides.insert(italicKey, *dark->jsonLiteralItalic);
        for (const OptionalColor& color : optionalColors) {
            if (const std::optional<QString>& value = *dark.*color.override)
                overrides.insert(color.key, *value);
        }
        object.insert("dark"_L1, overrides);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The dark entries carry the same "dark." prefix that MemberReader puts into its errors, so
// badColor and wrongType name a member alike.
QList<std::pair<QString, QString>> Theme::colorFields() const
{
    QList<std::pair<QString, QString>> fields;
    for (const RequiredColor& color : requiredColors)
        fields.append({color.key, this->*color.field});
    for (const OptionalColor& color : optionalColors) {
        if (const std::optional<QString>& value = this->*color.field)
            fields.append({color.key, *value});
    }
    if (dark) {
        // Skips overrides that are absent; every present one is listed, even one equal to the
        // top-level colour.
        const auto addOverride = [&](QLatin1StringView key, const std::optional<QString>& value) {
            if (value)
                fields.append({QString("dark."_L1 + key), *value});
        };
        for (const RequiredColor& color : requiredColors)
            addOverride(color.key, *dark.*color.override);
        for (const OptionalColor& color : optionalColors)
            addOverride(color.key, *dark.*color.override);
    }
    return fields;
}

// The same check as the last step of decode, but without naming the failing key.
bool Theme::isValid() const
{
    const QList<std::pair<QString, QString>> fields = colorFields();
    return std::all_of(fields.begin(), fields.end(), [](const auto& field) {
        return ColorParser::parse(field.second).has_value();
    });
}

// Falls back to badColorRGBA, opaque magenta, so a bad string shows up on screen instead of
// failing.
RGBA Theme::rgba(QStringView colour)
{
    return ColorParser::parse(colour).value_or(badColorRGBA);
}

RGBA Theme::optionalColor(std::optional<QString> Theme::*field, QString Theme::*fallback) const
{
    // Step one: the theme's own string. Once set, even an unparsable one, it is not replaced by
    // later sources but leads to the fallback.
    std::optional<QString> chosen = this->*field;
    if (!chosen) {
        // Matched by name ignoring case; the first built-in of that name decides, and its field
        // may itself be absent, leaving chosen empty for the next step.
        for (const Theme& builtIn : BuiltInThemes::all()) {
            if (isCaseInsensitivelyEqual(builtIn.name, name)) {
                chosen = builtIn.*field;
                break;
            }
        }
    }
    if (!chosen) {
        const std::optional<RGBA> page = ColorParser::parse(background);
        // Perceived brightness weighted 0.299, 0.587 and 0.114, with below 0.5 counting as dark.
        // For example, grey at 0.125 in each channel weighs 0.125 and picks mariana(); an
        // unparsable background also counts as dark.
        const bool isDark = !page || 0.299 * page->r + 0.587 * page->g + 0.114 * page->b < 0.5;
        chosen = (isDark ? BuiltInThemes::mariana() : BuiltInThemes::light()).*field;
    }
    // A chosen string from any source that fails to parse falls through to the fallback.
    if (chosen) {
        if (const std::optional<RGBA> colour = ColorParser::parse(*chosen))
            return *colour;
    }
    // rgba gives magenta when the fallback string does not parse either.
    return rgba(this->*fallback);
}

RGBA Theme::linkColor() const
{
    return optionalColor(&Theme::link, &Theme::jsonKey);
}

QString Theme::textFont() const
{
    // A font of only whitespace counts as none and gives the default.
    const QString trimmed = font.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Menlo") : trimmed;
}

double Theme::textLineSpacing() const
{
    const double value = lineSpacing.value_or(1.0);
    // std::clamp would pass a NaN through unchanged, so NaN is mapped to the default 1 first; 5
    // gives 3 and 0.5 gives 0.8.
    if (std::isnan(value))
        return 1.0;
    return std::clamp(value, 0.8, 3.0);
}

double Theme::textMargin() const
{
    const double value = margin.value_or(6.0);
    // A NaN gives 0, not the default 6 used for an absent margin; -10 gives 0 and 250 gives 200.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 200.0);
}

Theme Theme::resolved(Appearance appearance) const
{
    Theme result = *this;
    // Dark is dropped from the copy first, so neither appearance's result carries overrides.
    result.dark.reset();
    // Light, or a theme without dark, keeps its own colours unchanged.
    if (appearance != Appearance::dark || !dark)
        return result;
    for (const RequiredColor& color : requiredColors) {
        // Only present overrides replace a colour; for optional colours this may fill a field that
        // was absent at the top level.
        if (const std::optional<QString>& value = *dark.*color.override)
            result.*color.field = *value;
    }
    if (dark->jsonLiteralItalic)
        result.jsonLiteralItalic = *dark->jsonLiteralItalic;
    for (const OptionalColor& color : optionalColors) {
        if (const std::optional<QString>& value = *dark.*color.override)
            result.*color.field = *value;
    }
    return result;
}

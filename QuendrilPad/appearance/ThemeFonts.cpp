/*
 * Turns a font setting into a QFont. `font` tries the setting, the theme's `textFont`, Menlo and
 * then the system fixed-width font, passing each name through `named`. `named` maps two special
 * names to desktop fonts, using fontconfig and Qt's system fonts, and checks any other name
 * against Qt's installed families. Every result passes through `sized`, so the point size is
 * always usable, and fontconfig patterns are held in `unique_ptr`s that destroy them.
 */
#include "QuendrilPad/appearance/ThemeFonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Lets every early return in `desktopSerifFamily` destroy the patterns it created.
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

QString familyOf(const FcPattern* pattern, int index)
{
    FcChar8* family = nullptr;
    // An index past the last family gives no match, so the caller's loop ends on the empty result.
    if (FcPatternGetString(pattern, FC_FAMILY, index, &family) != FcResultMatch || !family)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(family));
}

// The family fontconfig gives for "serif". When no serif face is installed fontconfig still
// answers, with some other face, so the answer counts only when it is one of the families the
// configuration puts in front of the generic name.
std::optional<QString> desktopSerifFamily()
{
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("serif")));
    if (!pattern)
        return std::nullopt;
    // Substitution expands "serif" into the configured preferred families, placed ahead of the
    // generic name.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    QStringList serifFamilies;
    // A list of "DejaVu Serif, Noto Serif, serif, …" collects the first two and stops at "serif".
    for (int i = 0;; ++i) {
        const QString family = familyOf(pattern.get(), i);
        if (family.isEmpty() || family.compare(u"serif", Qt::CaseInsensitive) == 0)
            break;
        serifFamilies << family;
    }
    FcResult result = FcResultNoMatch;
    // FcFontMatch returns a new pattern that the caller owns, so it too goes into a Pattern.
    const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return std::nullopt;
    const QString family = familyOf(match.get(), 0);
    if (family.isEmpty() || !serifFamilies.contains(family, Qt::CaseInsensitive))
        return std::nullopt;
    return family;
}

// Qt lists a family installed by two foundries as "Name [Foundry]".
bool isInstalledFamily(QStringView name)
{
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(), [&](const QString& family) {
        QStringView plain(family);
        // "Fira Code [Foundry]" compares as "Fira Code"; a name whose only " [" is at its start is
        // left whole.
        if (plain.endsWith(u']')) {
            const qsizetype bracket = plain.lastIndexOf(u" [");
            if (bracket > 0)
                plain = plain.first(bracket);
        }
        return plain == name;
    });
}

// NaN, infinity, 0 and -3 all become 16; 12.5 stays 12.5.
double usableSize(double pointSize)
{
    // Settings do not bound the size; QFont ignores sizes that are not positive.
    return std::isfinite(pointSize) && pointSize > 0 ? pointSize : 16.0;
}

QFont sized(QFont font, double pointSize)
{
    font.setPointSizeF(usableSize(pointSize));
    return font;
}

} // namespace

std::optional<QFont> ThemeFonts::named(QStringView name, double pointSize)
{
    // Lowercasing applies only to the two special names; any other name must match a family
    // exactly, case included.
    const QString lowered = name.toString().toLower();
    if (lowered == u"new york") {
        const std::optional<QString> family = desktopSerifFamily();
        if (!family)
            return std::nullopt;
        // The serif hint lets Qt fall back to another serif face if this family fails to load.
        QFont font(*family);
        font.setStyleHint(QFont::Serif);
        return sized(font, pointSize);
    }
    if (lowered == u"sf pro")
        return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pointSize);
    if (name.isEmpty() || !isInstalledFamily(name))
        return std::nullopt;
    return sized(QFont(name.toString()), pointSize);
}

QFont ThemeFonts::font(const Theme& theme, QStringView fontFace, double pointSize)
{
    // A setting of only spaces counts as no setting.
    const QString face = fontFace.trimmed().toString();
    if (!face.isEmpty()) {
        if (std::optional<QFont> font = named(face, pointSize))
            return *font;
    }
    // The theme's font name goes through the same special names as the setting.
    if (std::optional<QFont> font = named(theme.textFont(), pointSize))
        return *font;
    if (std::optional<QFont> font = named(u"Menlo", pointSize))
        return *font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fallback is forced to regular upright text, whatever weight or style the system's fixed
    // font has.
    fixed.setWeight(QFont::Normal);
    fixed.setStyle(QFont::StyleNormal);
    return sized(fixed, pointSize);
}

/*
 * Builds the theme list offered for choice from built-in themes and themes read from files,
 * comparing names without regard to case.
 */
#include "QuendrilCore/appearance/ThemeCatalog.h"

#include <algorithm>

QList<Theme> ThemeCatalog::merge(const QList<Theme>& builtIns, const QList<Theme>& fileThemes)
{
    const auto sameName = [](const Theme& a, const Theme& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) == 0;
    };
    QList<Theme> merged;
    merged.reserve(builtIns.size() + fileThemes.size());
    for (const Theme& builtIn : builtIns) {
        const auto replacement =
            std::find_if(fileThemes.begin(), fileThemes.end(),
                         [&](const Theme& fileTheme) { return sameName(fileTheme, builtIn); });
        // A file theme named like a built-in takes that built-in's position; when several match,
        // the first in the file list wins.
        merged.append(replacement != fileThemes.end() ? *replacement : builtIn);
    }
    for (const Theme& fileTheme : fileThemes) {
        const bool namesBuiltIn =
            std::any_of(builtIns.begin(), builtIns.end(),
                        [&](const Theme& builtIn) { return sameName(fileTheme, builtIn); });
        // Every other file theme follows in file order; duplicates among them are all kept.
        if (!namesBuiltIn)
            merged.append(fileTheme);
    }
    return merged;
}

#pragma once

#include "QuendrilCore/appearance/Theme.h"

#include <QList>

// The themes that need no file. Paper is the default: a warm page by day, charcoal at night, with
// its own font, line spacing and margin. Mariana (dark) and Light keep one look in both
// appearances, as does High Contrast: white and light tints on black, every text colour at least
// 7:1 against the background and the selection it can be drawn on.
namespace BuiltInThemes {

// Built on first use and kept.
[[nodiscard]] const Theme& paper();
[[nodiscard]] Theme mariana();
[[nodiscard]] Theme light();
[[nodiscard]] Theme highContrast();

// Paper, Mariana, Light, High Contrast.
[[nodiscard]] QList<Theme> all();

} // namespace BuiltInThemes

#pragma once

#include "QuendrilCore/appearance/RGBA.h"
#include "QuendrilCore/appearance/Theme.h"

#include <QColor>
#include <QFont>
#include <QPalette>

// The colours the window's own views derive from a theme. A colour string that does not parse is
// opaque magenta here as everywhere.
namespace ThemePalette {

[[nodiscard]] QColor color(const RGBA& rgba);
[[nodiscard]] QColor color(QStringView text);
// The colour at `opacity` times its own.
[[nodiscard]] QColor faded(QStringView text, double opacity);
// Each channel times `factor`, opaque.
[[nodiscard]] QColor scaled(const RGBA& rgba, double factor);
// The fill of the overlay panels: each channel of the background times 1.12 plus 0.02, at most 1.
[[nodiscard]] QColor panelFill(const Theme& theme);
// Whether the theme wants dark window controls: a background darker than half by
// 0.299 R + 0.587 G + 0.114 B, or one that does not parse.
[[nodiscard]] bool isDark(const Theme& theme);
// The palette of a window's own widgets (scroll bars, menus, fields): the dark or light side as
// `isDark` says, with the theme's background, foreground and selection.
[[nodiscard]] QPalette windowPalette(const Theme& theme);

// The desktop's interface font at `size` device-independent pixels at 96 DPI, growing with the
// desktop's font DPI.
[[nodiscard]] QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// The desktop's fixed-width font, sized as `systemFont`.
[[nodiscard]] QFont monospacedFont(double size);

} // namespace ThemePalette

/*
 * Turns theme colour strings and RGBA channels into Qt colours, a palette and fonts for the
 * window's own widgets. Colour strings go through Theme::rgba and then color(RGBA). isDark instead
 * calls ColorParser::parse, so it can tell a background that does not parse from one that does.
 * windowPalette starts from a whole palette derived from one of two fixed greys and then
 * overwrites only the roles the theme supplies. Both fonts are sized through sizedFont.
 */
#include "QuendrilPad/appearance/ThemePalette.h"

#include "QuendrilCore/appearance/ColorParser.h"

#include <QApplication>
#include <QFontDatabase>

#include <algorithm>

namespace ThemePalette {

QColor color(const RGBA& rgba)
{
    return QColor::fromRgbF(float(rgba.r), float(rgba.g), float(rgba.b), float(rgba.a));
}

QColor color(QStringView text)
{
    return color(Theme::rgba(text));
}

QColor faded(QStringView text, double opacity)
{
    RGBA rgba = Theme::rgba(text);
    // The string's own alpha is multiplied: an alpha of 0.8 at opacity 0.5 gives 0.4.
    rgba.a *= opacity;
    return color(rgba);
}

QColor scaled(const RGBA& rgba, double factor)
{
    // Channels are capped only at the top, and the result is opaque whatever alpha came in: r 0.6
    // with factor 2 gives 1.0.
    return color(RGBA{std::min(1.0, rgba.r * factor), std::min(1.0, rgba.g * factor),
                      std::min(1.0, rgba.b * factor), 1});
}

QColor panelFill(const Theme& theme)
{
    const RGBA b = Theme::rgba(theme.background);
    // Lightens a dark background visibly and caps a light one: 0.1 becomes 0.132, and 0.9 gives
    // 1.028, capped to 1.
    auto lift = [](double c) { return std::min(1.0, c * 1.12 + 0.02); };
    return color(RGBA{lift(b.r), lift(b.g), lift(b.b), 1});
}

bool isDark(const Theme& theme)
{
    const std::optional<RGBA> b = ColorParser::parse(theme.background);
    // A mid grey of 0.5 on every channel weighs exactly 0.5, which is not below it, so it counts
    // as light.
    return !b || 0.299 * b->r + 0.587 * b->g + 0.114 * b->b < 0.5;
}

QPalette windowPalette(const Theme& theme)
{
    const bool dark = isDark(theme);
    // Constructing a QPalette from one colour derives every role from it, so roles not set below,
    // such as Button, Light and Dark, keep the shades of the chosen grey.
    QPalette p = dark ? QPalette(QColor(0x35, 0x35, 0x35)) : QPalette(QColor(0xf0, 0xf0, 0xf0));
    const QColor background = color(theme.background);
    const QColor foreground = color(theme.foreground);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, foreground);
    p.setColor(QPalette::ButtonText, foreground);
    p.setColor(QPalette::ToolTipText, foreground);
    p.setColor(QPalette::ToolTipBase, panelFill(theme));
    p.setColor(QPalette::Highlight, color(theme.selection));
    // Selected text keeps the theme's foreground over the selection fill.
    p.setColor(QPalette::HighlightedText, foreground);
    return p;
}

namespace {

// In points, so that the desktop's font DPI (Xft.dpi, QT_FONT_DPI) scales it also when Qt does not
// turn that DPI into a device pixel ratio; at 96 DPI a point is 4/3 pixels.
QFont sizedFont(QFont font, double size)
{
    // 16 device-independent pixels become 12 points.
    font.setPointSizeF(size * 72 / 96);
    return font;
}

} // namespace

QFont systemFont(double size, QFont::Weight weight)
{
    // The family and style come from the application font; only the size and weight are replaced.
    QFont font = sizedFont(QApplication::font(), size);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double size)
{
    return sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
}

} // namespace ThemePalette

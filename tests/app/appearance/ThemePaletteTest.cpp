/*
 * Checks, one background colour per row, whether ThemePalette calls a theme dark and what opaque
 * panel fill it derives from that background.
 */
#include "QuendrilPad/appearance/ThemePalette.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"

#include <gtest/gtest.h>

namespace {

TEST(ThemePalette, DarkWindowsAndPanelFills)
{
    struct Row {
        const char* name;
        QString background;
        bool dark;
        QColor fill;
    };
    // The rows expect each channel scaled by 1.12 and raised by 0.02, capped at 1. Mid grey 0x7f
    // is 0.498, which gives 0.498 × 1.12 + 0.02 ≈ 0.578, and white's 1.14 caps to 1. Darkness is
    // weighted luminance below one half, so 0.498 grey counts as dark.
    const Row rows[] = {
        {"black", u"#000000"_qs, true, QColor::fromRgbF(0.02f, 0.02f, 0.02f)},
        {"white stays white", u"#ffffff"_qs, false, QColor::fromRgbF(1, 1, 1)},
        // 0.299 R + 0.587 G + 0.114 B: pure green is light, pure red and blue are dark.
        {"green", u"#00ff00"_qs, false, QColor::fromRgbF(0.02f, 1, 0.02f)},
        {"red", u"#ff0000"_qs, true, QColor::fromRgbF(1, 0.02f, 0.02f)},
        {"mid grey just below half", u"#7f7f7f"_qs, true,
         QColor::fromRgbF(float(0x7f / 255.0 * 1.12 + 0.02), float(0x7f / 255.0 * 1.12 + 0.02),
                          float(0x7f / 255.0 * 1.12 + 0.02))},
        {"a colour that does not parse is dark magenta", u"nope"_qs, true,
         QColor::fromRgbF(1, 0.02f, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the background of a built-in theme is replaced, so it is the only field that can
        // move the answers.
        Theme theme = BuiltInThemes::light();
        theme.background = row.background;
        EXPECT_EQ(ThemePalette::isDark(theme), row.dark);
        const QColor fill = ThemePalette::panelFill(theme);
        // Compared within 0.003 rather than exactly, since QColor keeps its channels at limited
        // precision.
        EXPECT_NEAR(fill.redF(), row.fill.redF(), 0.003);
        EXPECT_NEAR(fill.greenF(), row.fill.greenF(), 0.003);
        EXPECT_NEAR(fill.blueF(), row.fill.blueF(), 0.003);
        EXPECT_EQ(fill.alphaF(), 1);
    }
}

} // namespace

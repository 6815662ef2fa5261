/*
 * Tests the tab bar layout: the tab width, the scroll offset that brings the selected tab into
 * view, each tab's rectangle, hit testing against those rectangles, and the boxes drawn inside a
 * tab.
 */
#include "QuendrilCore/session/TabBarGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(TabBarGeometry, WidthsOffsetsAndRectangles)
{
    struct Row {
        const char* name;
        TabBarGeometry geometry;
        double width;
        double offset;
        qsizetype probe;
        QRectF rect;
    };
    // The rows agree with tabs starting 4 in and 4 down, each slot min(220, max(90, (barWidth - 8)
    // / count)) wide with its rectangle 2 narrower, and offset max(0, (selected + 1) * width + 8 -
    // barWidth); for 5 tabs, 892 / 5 = 178.4.
    const Row rows[] = {
        {"no tabs", {900, 34, 0, 0}, 220, 0, 0, {4, 4, 218, 30}},
        {"few tabs keep the widest width", {900, 34, 3, 1}, 220, 0, 2, {444, 4, 218, 30}},
        {"tabs share the bar", {900, 34, 5, 0}, 178.4, 0, 1, {182.4, 4, 176.4, 30}},
        {"30 tabs in 900 are each 90", {900, 34, 30, 0}, 90, 0, 0, {4, 4, 88, 30}},
        {"the selected last of 30 is fully in view at the right edge",
         {900, 34, 30, 29},
         90,
         90 * 30 + 8 - 900,
         29,
         {806, 4, 88, 30}},
        {"a middle tab scrolls only as far as it needs",
         {900, 34, 30, 14},
         90,
         90 * 15 + 8 - 900,
         14,
         {806, 4, 88, 30}},
        {"a front tab already in view needs no offset",
         {900, 34, 30, 3},
         90,
         0,
         3,
         {274, 4, 88, 30}},
        {"a narrow bar", {300, 34, 4, 3}, 90, 368 - 300, 3, {206, 4, 88, 30}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.geometry.tabWidth(), row.width);
        EXPECT_DOUBLE_EQ(row.geometry.offset(), row.offset);
        const QRectF r = row.geometry.rect(row.probe);
        EXPECT_NEAR(r.x(), row.rect.x(), 1e-9);
        EXPECT_EQ(r.y(), row.rect.y());
        EXPECT_NEAR(r.width(), row.rect.width(), 1e-9);
        EXPECT_EQ(r.height(), row.rect.height());
        // Each drawn rectangle must end inside the bar, and its centre must hit-test back to the
        // same tab.
        if (row.geometry.count > 0) {
            EXPECT_LE(r.right(), row.geometry.barWidth);
            EXPECT_EQ(row.geometry.tabAt(r.center()), row.probe);
        }
    }
}

TEST(TabBarGeometry, HitTestingUsesTheDrawnRectangles)
{
    const TabBarGeometry g{900, 34, 30, 29};
    struct Row {
        const char* name;
        QPointF point;
        std::optional<qsizetype> tab;
    };
    // With 30 tabs and the last selected the offset is 1808, so tab 20 spans x -4 to 84 and holds
    // x 2, and tab 29 ends at 894, leaving x 898 in the end margin.
    const Row rows[] = {
        {"inside the last tab", {850, 20}, 29},
        {"left edge of a tab", g.rect(20).topLeft(), 20},
        {"the 2-pixel gap after a tab", {g.rect(20).right() + 1, 20}, std::nullopt},
        {"above the tabs", {850, 2}, std::nullopt},
        {"a tab partly scrolled out at the left", {2, 20}, 20},
        {"the end margin", {898, 20}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(g.tabAt(row.point), row.tab);
    }
    EXPECT_EQ((TabBarGeometry{900, 34, 0, 0}.tabAt({20, 20})), std::nullopt);
}

TEST(TabBarGeometry, BoxesInsideATab)
{
    const QRectF tab(100, 4, 150, 30);
    // For a tab at x 100 of width 150, the close box sits 6 in from the right edge, centred
    // vertically, and the title ends 4 before it at 224; with the flag true the title starts at
    // 125, past the pin box, and runs to 249.
    EXPECT_EQ(TabBarGeometry::closeBox(tab), QRectF(228, 11, 16, 16));
    EXPECT_EQ(TabBarGeometry::pinBox(tab), QRectF(109, 13, 11, 12));
    EXPECT_EQ(TabBarGeometry::titleBox(tab, false), QRectF(110, 10, 114, 18));
    EXPECT_EQ(TabBarGeometry::titleBox(tab, true), QRectF(125, 10, 124, 18));
}

} // namespace

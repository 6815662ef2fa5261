/*
 * Lays out the tab strip from four numbers. tabWidth shares the bar, less its end margins, among
 * the tabs, and offset scrolls when they overflow. rect, tabAt and the box helpers build on these
 * two, which are computed afresh on every call.
 */
#include "QuendrilCore/session/TabBarGeometry.h"

#include <algorithm>
#include <cmath>

double TabBarGeometry::tabWidth() const
{
    if (count <= 0)
        return maxTabWidth;
    // For a 900-pixel bar with 30 tabs, 892 / 30 ≈ 29.7 is raised to 90; with 3 tabs, 297 is
    // capped at 220.
    return std::clamp((barWidth - 2 * endMargin) / double(count), minTabWidth, maxTabWidth);
}

double TabBarGeometry::offset() const
{
    const double w = tabWidth();
    const double total = w * double(count) + 2 * endMargin;
    if (total <= barWidth)
        return 0;
    // Aligns the selected tab's right edge, plus the end margin, with the bar's right edge. With
    // 30 tabs of 90 on a 900-pixel bar and the last tab selected, this gives 2708 - 900 = 1808,
    // the full scroll.
    const double showSelected = w * double(selectedIndex + 1) + 2 * endMargin - barWidth;
    return std::clamp(showSelected, 0.0, total - barWidth);
}

QRectF TabBarGeometry::rect(qsizetype index) const
{
    const double w = tabWidth();
    // Each tab is 2 pixels narrower than its step, which leaves the gap. It starts 4 pixels down
    // and reaches the bar's bottom.
    return {w * double(index) + endMargin - offset(), 4, w - 2, barHeight - 4};
}

std::optional<qsizetype> TabBarGeometry::tabAt(QPointF point) const
{
    if (count <= 0)
        return std::nullopt;
    // Rectangles are evenly spaced, so the candidate is found by division; the 2-pixel gaps
    // between tabs and the top margin still belong to no tab.
    const double w = tabWidth();
    // floor, not truncation, so a point left of the first tab gives -1 and is refused.
    const auto index = qsizetype(std::floor((point.x() + offset() - endMargin) / w));
    if (index < 0 || index >= count)
        return std::nullopt;
    const QRectF r = rect(index);
    if (point.x() < r.left() || point.x() >= r.right() || point.y() < r.top() ||
        point.y() >= r.bottom())
        return std::nullopt;
    return index;
}

QRectF TabBarGeometry::closeBox(const QRectF& tab)
{
    return {tab.right() - 22, tab.center().y() - 8, 16, 16};
}

QRectF TabBarGeometry::pinBox(const QRectF& tab)
{
    return {tab.left() + 9, tab.center().y() - 6, 11, 12};
}

QRectF TabBarGeometry::titleBox(const QRectF& tab, bool pinned)
{
    QRectF box(tab.left() + 10, tab.center().y() - 9, tab.width() - 36, 18);
    // Moves the left edge 15 right and the right edge 25 right, leaving room for the pin and
    // widening the box by 10.
    if (pinned)
        box.adjust(15, 0, 25, 0);
    return box;
}

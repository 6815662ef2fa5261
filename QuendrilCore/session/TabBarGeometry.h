#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// Where the tab strip puts its tabs, in device-independent pixels with y running down: equal
// widths between `minTabWidth` and `maxTabWidth`, 4 pixels of margin at each end, and, when the
// tabs do not fit, a horizontal offset that scrolls the selected tab into view at the right edge.
// Drawing, hit testing and tool tips all use these rectangles.
//
//   TabBarGeometry g{900, 34, 30, 29};
//   g.tabWidth();  // 90
//   g.rect(29);    // {x 806, y 4, 88 x 30}, the last tab at the right edge
struct TabBarGeometry {
    static constexpr double minTabWidth = 90;
    static constexpr double maxTabWidth = 220;
    static constexpr double endMargin = 4;

    double barWidth = 0;
    double barHeight = 0;
    qsizetype count = 0;
    qsizetype selectedIndex = 0;

    [[nodiscard]] double tabWidth() const;
    // How far the strip is scrolled to the left; 0 when every tab fits.
    [[nodiscard]] double offset() const;
    // The rectangle of tab `index` (which may lie partly or wholly outside the bar).
    [[nodiscard]] QRectF rect(qsizetype index) const;
    // The tab whose rectangle holds `point`, if any.
    [[nodiscard]] std::optional<qsizetype> tabAt(QPointF point) const;
    // The close mark's 16 x 16 box of a tab rectangle.
    [[nodiscard]] static QRectF closeBox(const QRectF& tab);
    // The pin's 11 x 12 box of a tab rectangle.
    [[nodiscard]] static QRectF pinBox(const QRectF& tab);
    // Where the title is drawn in a tab rectangle; a pinned tab's title starts after the pin.
    [[nodiscard]] static QRectF titleBox(const QRectF& tab, bool pinned);
};

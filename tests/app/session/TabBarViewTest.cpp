/*
 * Tests the tab bar view on its own. It covers the colours taken from a theme, tool tips, hover,
 * and accessible children placed at rect(i). It also covers the right-click menu and how wheel
 * turns become onSelect calls. Items go in whole through setItems, each with a title, a tool tip
 * and a pinned flag. Choices come back through the onTogglePin, onClose, onEarlierVersions and
 * onSelect callbacks.
 */
#include "QuendrilPad/session/TabBarView.h"

#include "Eventually.h"
#include "ShownText.h"
#include "QuendrilCore/appearance/BuiltInThemes.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

QList<TabBarView::Item> threeItems()
{
    // The first item is pinned, which the menu tests use for the Unpin entry and the disabled
    // Close entry.
    return {{u"Pinned"_qs, u"Monday 4 March 2024, 09:00:00"_qs, true},
            {u"Second"_qs, u"Monday 4 March 2024, 10:00:00"_qs, false},
            {u"New"_qs, u"New sheet, not saved yet"_qs, false}};
}

TEST(TabBarView, ColoursFromTheTheme)
{
    Theme plain = BuiltInThemes::mariana();
    plain.background = u"#804020"_qs;
    plain.foreground = u"#ffffff"_qs;
    plain.caret = u"#00ff00"_qs;
    // With no tabBar colour, the bar shades are derived from the background alone.
    plain.tabBar.reset();
    Theme withBar = plain;
    withBar.tabBar = u"#000000"_qs;
    Theme badBar = plain;
    badBar.tabBar = u"not a colour"_qs;
    Theme badBackground = plain;
    badBackground.background = u"nope"_qs;
    struct Row {
        const char* name;
        Theme theme;
        QColor bar;
        QColor tab;
        QColor active;
    };
    auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(r, g, b); };
    // These are the channels of #804020 as fractions; for example, r = 128/255 ≈ 0.502.
    const double r = 0x80 / 255.0, g = 0x40 / 255.0, b = 0x20 / 255.0;
    // With no usable bar colour, the bar is the background times 0.72 and tabs are times 0.86, so
    // red 0.502 gives 0.361 and 0.432. The active tab is the background itself. A theme bar colour
    // is used as it is, and tabs sit halfway between it and the background, so 0 and 0.502 give
    // 0.251. A background that fails to parse becomes magenta before the same shading, so the bar
    // is (0.72, 0, 0.72).
    const Row rows[] = {
        {"darker shades of the background", plain, rgb(r * 0.72, g * 0.72, b * 0.72),
         rgb(r * 0.86, g * 0.86, b * 0.86), rgb(r, g, b)},
        {"the theme's bar, tabs halfway to the background", withBar, rgb(0, 0, 0),
         rgb(r / 2, g / 2, b / 2), rgb(r, g, b)},
        {"a bar colour that does not parse is left out", badBar, rgb(r * 0.72, g * 0.72, b * 0.72),
         rgb(r * 0.86, g * 0.86, b * 0.86), rgb(r, g, b)},
        {"a background that does not parse is magenta", badBackground, rgb(0.72, 0, 0.72),
         rgb(0.86, 0, 0.86), rgb(1, 0, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabBarView bar;
        bar.apply(row.theme);
        auto near = [](const QColor& a, const QColor& b) {
            // The 0.003 tolerance is below one step of an 8-bit channel (1/255 ≈ 0.0039). Alpha
            // must match exactly.
            return std::abs(a.redF() - b.redF()) < 0.003 &&
                   std::abs(a.greenF() - b.greenF()) < 0.003 &&
                   std::abs(a.blueF() - b.blueF()) < 0.003 && a.alphaF() == b.alphaF();
        };
        EXPECT_TRUE(near(bar.barColor, row.bar)) << bar.barColor.name().toStdString();
        EXPECT_TRUE(near(bar.tabColor, row.tab)) << bar.tabColor.name().toStdString();
        EXPECT_TRUE(near(bar.activeColor, row.active)) << bar.activeColor.name().toStdString();
        // In every row, dim text is the foreground at 60% alpha and the accent is the caret
        // colour.
        EXPECT_TRUE(near(bar.dimTextColor, QColor::fromRgbF(1, 1, 1, 0.6f)));
        EXPECT_TRUE(near(bar.accentColor, rgb(0, 1, 0)));
    }
}

TEST(TabBarView, ToolTipsAndHoverFollowTheTabRectangles)
{
    TabBarView bar;
    bar.resize(900, TabBarView::barHeight);
    bar.setItems(threeItems());
    bar.show();
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // rect(i) is the tab's rectangle in the bar's own coordinates, so its centre lies inside
        // tab i.
        const QPoint at = bar.rect(i).center().toPoint();
        EXPECT_EQ(shownToolTip(&bar, at), threeItems()[i].tooltip);
        // On a real X server the pointer moves asynchronously.
        QTest::mouseMove(&bar, at);
        EXPECT_EVENTUALLY_EQ(bar.hoverIndex(), std::optional<qsizetype>(i));
    }
    // At x = 895 of a bar 900 wide, no tab is under the pointer, so nothing is hovered.
    QTest::mouseMove(&bar, QPoint(895, 20));
    EXPECT_EVENTUALLY_EQ(bar.hoverIndex(), std::nullopt);
}

TEST(TabBarView, AToolTipShowsAFileNamesMarkupAsText)
{
    // A conflict copy's tool tip names the original file.
    const QString tooltip = u"Conflict copy of <b>Notes</b> <img src=\"/etc/hostname\">.txt"_qs;
    TabBarView bar;
    bar.resize(900, TabBarView::barHeight);
    bar.setItems({{u"Conflict: Notes"_qs, tooltip, false}});
    bar.show();
    // The tool tip is shown as the raw string, tags included.
    EXPECT_EQ(shownToolTip(&bar, bar.rect(0).center().toPoint()), tooltip);
}

TEST(TabBarView, RightClickMenu)
{
    TabBarView bar;
    bar.setItems(threeItems());
    QList<std::pair<QString, qsizetype>> calls;
    bar.onTogglePin = [&](qsizetype i) { calls.append({u"pin"_qs, i}); };
    bar.onClose = [&](qsizetype i) { calls.append({u"close"_qs, i}); };
    struct Row {
        const char* name;
        qsizetype tab;
        QString pinTitle;
        bool closeEnabled;
    };
    const Row rows[] = {{"a pinned tab", 0, u"Unpin Tab"_qs, false},
                        {"an unpinned tab", 1, u"Pin Tab"_qs, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        // The caller owns the returned menu, and unique_ptr deletes it at the end of each row.
        std::unique_ptr<QMenu> menu(bar.contextMenu(row.tab));
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), row.pinTitle);
        EXPECT_EQ(actions[1]->text(), u"Close Tab"_qs);
        EXPECT_EQ(actions[1]->isEnabled(), row.closeEnabled);
        // Both actions are triggered, but a disabled QAction ignores trigger. A pinned tab
        // therefore yields only the pin call.
        actions[0]->trigger();
        actions[1]->trigger();
        QList<std::pair<QString, qsizetype>> expected{{u"pin"_qs, row.tab}};
        if (row.closeEnabled)
            expected.append({u"close"_qs, row.tab});
        EXPECT_EQ(calls, expected);
    }
}

TEST(TabBarView, RightClickMenuOffersEarlierVersionsWhenTheOwnerHandlesThem)
{
    TabBarView bar;
    bar.setItems(threeItems());
    QList<qsizetype> asked;
    bar.onEarlierVersions = [&](qsizetype i) { asked.append(i); };
    // Once onEarlierVersions is set, the versions entry appears for the pinned tab and the new tab
    // alike. The previous test sets no such callback and gets two actions.
    for (const qsizetype tab : {0, 2}) {
        std::unique_ptr<QMenu> menu(bar.contextMenu(tab));
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 4); // pin, close, separator, versions
        EXPECT_TRUE(actions[2]->isSeparator());
        EXPECT_EQ(actions[3]->text(), u"Earlier Versions…"_qs);
        actions[3]->trigger();
    }
    EXPECT_EQ(asked, (QList<qsizetype>{0, 2}));
}

// What a screen reader's hit test, navigation and reading find, without a bus: each tab is
// one child at its place, and a tab that went away is no longer found.
TEST(TabBarView, EachTabIsAnAccessibleChildAtItsPlace)
{
    TabBarView bar;
    bar.resize(700, TabBarView::barHeight);
    bar.setItems(threeItems());
    bar.setSelectedIndex(1);
    // The bar's interface and its tab children are queried directly, so no accessibility bus is
    // needed.
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    ASSERT_EQ(strip->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* tab = strip->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), threeItems()[i].title);
        EXPECT_EQ(tab->state().selected, i == 1);
        EXPECT_EQ(tab->parent(), strip);
        EXPECT_EQ(strip->indexOfChild(tab), i);
        // childAt takes screen coordinates, so the centre is mapped to global coordinates first.
        const QPoint centre = bar.mapToGlobal(bar.rect(i).center().toPoint());
        EXPECT_EQ(strip->childAt(centre.x(), centre.y()), tab);
        EXPECT_TRUE(tab->rect().contains(centre));
        // The accessible rectangle is the tab's fractional rectangle rounded out to whole pixels.
        EXPECT_EQ(tab->rect().size(), bar.rect(i).toAlignedRect().size());
    }
    // This is kept to check that the interface for a removed tab is reported invalid rather than
    // left pointing at another tab.
    QAccessibleInterface* last = strip->child(2);
    bar.setItems(threeItems().mid(0, 2));
    EXPECT_EQ(strip->childCount(), 2);
    EXPECT_EQ(strip->child(2), nullptr);
    EXPECT_EQ(strip->indexOfChild(last), -1);
    EXPECT_FALSE(last->isValid());
}

} // namespace

// The wheel walks the tabs as over any tab bar; with more tabs than fit, it is how the mouse
// reaches those scrolled out of sight.
TEST(TabBarView, TheWheelWalksTheTabs)
{
    struct Row {
        const char* name;
        qsizetype selected;
        QList<QPoint> turns;
        QList<qsizetype> chosen;
    };
    // An angle delta of 120 is one notch. A negative turn moves to the next tab and a positive one
    // to the previous tab, and two half notches of -60 add up to one step. From the last tab, a
    // turn of -240 selects nothing, so the walk does not wrap.
    const Row rows[] = {
        {"a notch down", 1, {{0, -120}}, {2}},
        {"a notch up", 1, {{0, 120}}, {0}},
        {"a touchpad's half notches add up", 0, {{0, -60}, {0, -60}}, {1}},
        {"sideways", 1, {{-120, 0}}, {2}},
        {"past the last tab", 2, {{0, -240}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabBarView view;
        view.resize(600, TabBarView::barHeight);
        view.setItems(threeItems());
        view.setSelectedIndex(row.selected);
        QList<qsizetype> chosen;
        // This collects every index the wheel asks for. setSelectedIndex is not called again, so
        // each row's turns count from the same selected tab.
        view.onSelect = [&](qsizetype index) { chosen << index; };
        for (const QPoint& turn : row.turns) {
            // The turn is passed as the angle delta with no pixel delta, as a mouse wheel reports
            // it.
            QWheelEvent wheel(QPointF(50, 10), view.mapToGlobal(QPointF(50, 10)), QPoint(), turn,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // The event is sent directly, so it reaches the view without a real pointer over it.
            QApplication::sendEvent(&view, &wheel);
        }
        EXPECT_EQ(chosen, row.chosen);
    }
}

#pragma once

#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/session/TabBarGeometry.h"

#include <QAccessible>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

// The strip of tabs along the top of the main window, drawn by us so that it looks the same on
// every desktop theme: rounded tabs, the front one joined to the editor below, a close mark on
// the front and the hovered tab, a pin on pinned tabs. It only reports clicks and keys; its owner
// changes the tabs and sets the items again.
//
// With the keyboard focus it has a cursor of its own, drawn as a ring: Left, Right, Home and End
// move it, Enter or Space select its tab, the Menu key or Shift+F10 open its tab's menu, and
// Escape hands the focus back (`onLeave`). A screen reader sees a page-tab list
// (`TabBarAccessible`) and is told of every selection, cursor move, new, gone or renamed tab.
class TabBarView : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString title;
        QString tooltip;
        bool pinned = false;

        bool operator==(const Item&) const = default;
    };

    explicit TabBarView(QWidget* parent = nullptr);

    const QList<Item>& items() const { return m_items; }
    void setItems(const QList<Item>& items);
    qsizetype selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(qsizetype index);
    std::optional<qsizetype> hoverIndex() const { return m_hoverIndex; }
    // The tab the keyboard cursor is on; it follows the selection while the bar has no focus.
    qsizetype focusIndex() const { return m_focusIndex; }

    std::function<void(qsizetype)> onSelect;
    std::function<void(qsizetype)> onClose;
    std::function<void(qsizetype)> onTogglePin;
    std::function<void()> onNew;
    // Escape: the keyboard goes back to where the user works.
    std::function<void()> onLeave;
    // "Earlier Versions…" of the right-click menu; the item shows only when this is set.
    std::function<void(qsizetype)> onEarlierVersions;

    void apply(const Theme& theme);
    // Tab `index`'s rectangle in the view's coordinates.
    QRectF rect(qsizetype index) const { return geometry().rect(index); }
    TabBarGeometry geometry() const;

    // The menu a right click on tab `index` opens; owned by the caller.
    QMenu* contextMenu(qsizetype index);

    QColor barColor;
    QColor tabColor;
    QColor activeColor;
    QColor textColor;
    QColor dimTextColor;
    QColor accentColor;

    static constexpr int barHeight = 34;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void drawTab(QPainter& painter, qsizetype index, const QRectF& r);
    void setHover(std::optional<qsizetype> index);
    void setFocusIndex(qsizetype index);
    void openMenu(qsizetype index, QPoint globalPosition);
    void notifyChanges(const QList<Item>& before);
    void notifyTab(qsizetype index, QAccessible::Event type);

    QList<Item> m_items;
    qsizetype m_selectedIndex = 0;
    std::optional<qsizetype> m_hoverIndex;
    qsizetype m_focusIndex = 0;
    // What the wheel turned short of a notch (a touchpad turns in small steps).
    int m_wheelDelta = 0;
};

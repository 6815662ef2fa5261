#pragma once

#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/session/TabBarGeometry.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

// The strip of tabs along the top of the main window, drawn by us so that it looks the same on
// every desktop theme: rounded tabs, the front one joined to the editor below, a close mark on
// the front and the hovered tab, a pin on pinned tabs. It only reports clicks; its owner changes
// the tabs and sets the items again.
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

    std::function<void(qsizetype)> onSelect;
    std::function<void(qsizetype)> onClose;
    std::function<void(qsizetype)> onTogglePin;
    std::function<void()> onNew;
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
    void leaveEvent(QEvent* event) override;

private:
    void drawTab(QPainter& painter, qsizetype index, const QRectF& r);
    void setHover(std::optional<qsizetype> index);

    QList<Item> m_items;
    qsizetype m_selectedIndex = 0;
    std::optional<qsizetype> m_hoverIndex;
};

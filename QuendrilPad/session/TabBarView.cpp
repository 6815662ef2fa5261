/*
 * Draws the tab strip from a list of items and turns mouse, wheel and key input into owner
 * callbacks without changing the tabs itself. The owner pushes state in with setItems and
 * setSelectedIndex. Each compares against the old state, sends accessibility events for what
 * changed and repaints. Layout and hit tests come from a TabBarGeometry built from the current
 * size, count and selection, so painting, clicks, tool tips and accessibility rectangles all
 * agree.
 */
#include "QuendrilPad/session/TabBarView.h"

#include "QuendrilCore/appearance/ColorParser.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/session/TabBarAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// A push pin standing upright in its 11 x 12 box: a cap, a body, a flared collar and a needle.
QPainterPath pinPath(const QRectF& box)
{
    QPainterPath path;
    const double x = box.left();
    const double y = box.top();
    path.addRoundedRect(QRectF(x + 2.5, y, 6, 1.8), 0.8, 0.8);
    path.addRect(QRectF(x + 3.5, y + 1.5, 4, 4.5));
    QPolygonF collar;
    collar << QPointF(x + 3.5, y + 5.5) << QPointF(x + 7.5, y + 5.5) << QPointF(x + 10, y + 7.8)
           << QPointF(x + 1, y + 7.8);
    path.addPolygon(collar);
    // addPolygon leaves the collar open; this closes it back to its first corner.
    path.closeSubpath();
    path.addRect(QRectF(x + 5, y + 7.5, 1, 4.5));
    // With winding fill the overlapping cap, body, collar and needle fill as one shape; with
    // odd-even fill the overlaps would be left hollow.
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

TabBarView::TabBarView(QWidget* parent)
    : QWidget(parent)
{
    TabBarAccessible::install();
    // Mouse moves then arrive without a pressed button, which the hover close mark needs.
    setMouseTracking(true);
    setFixedHeight(barHeight);
    // Reached by the keyboard only: a click selects a tab and leaves the focus in the editor.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Tabs"));
    // The desktop's own colours until a theme is applied.
    const QPalette p = QApplication::palette();
    barColor = p.color(QPalette::Window);
    tabColor = p.color(QPalette::Button);
    activeColor = p.color(QPalette::Base);
    textColor = p.color(QPalette::WindowText);
    dimTextColor = p.color(QPalette::PlaceholderText);
    accentColor = p.color(QPalette::Highlight);
}

void TabBarView::setItems(const QList<Item>& items)
{
    if (items == m_items)
        return;
    // A screen reader's tabs are the positions of the strip: the last ones go or come, and the
    // others are renamed. Gone tabs are told of while they can still be read.
    for (qsizetype i = m_items.size() - 1; i >= items.size(); --i)
        notifyTab(i, QAccessible::ObjectDestroyed);
    // The items are swapped in only after the destroyed events, because notifyTab's bounds check
    // still needs the old count; `before` is kept for the diff.
    const QList<Item> before = std::exchange(m_items, items);
    // Keeps the cursor on an existing tab, or at 0 when the list is empty. Example: a cursor at 4
    // with a new list of 3 moves to 2.
    if (m_focusIndex >= m_items.size())
        m_focusIndex = std::max<qsizetype>(0, m_items.size() - 1);
    notifyChanges(before);
    update();
}

void TabBarView::setSelectedIndex(qsizetype index)
{
    if (!hasFocus())
        setFocusIndex(index);
    if (index == m_selectedIndex)
        return;
    const qsizetype before = std::exchange(m_selectedIndex, index);
    // notifyTab ignores an index out of range, so a selection that is no longer a tab sends
    // nothing.
    notifyTab(before, QAccessible::SelectionRemove);
    notifyTab(index, QAccessible::SelectionAdd);
    update();
}

void TabBarView::setFocusIndex(qsizetype index)
{
    if (index == m_focusIndex)
        return;
    m_focusIndex = index;
    // An unfocused bar draws no cursor ring and gives no focus event, so there is nothing to tell
    // or repaint.
    if (hasFocus()) {
        notifyTab(index, QAccessible::Focus);
        update();
    }
}

// Only while a screen reader listens, so a bar without one pays nothing.
void TabBarView::notifyChanges(const QList<Item>& before)
{
    if (!QAccessible::isActive())
        return;
    // Child interfaces past the new count are unregistered here; their ObjectDestroyed events went
    // out earlier in setItems while they still existed. The cast relies on the factory having made
    // a TabBarAccessible for this bar.
    if (m_items.size() < before.size()) {
        if (auto* tabs =
                static_cast<TabBarAccessible*>(QAccessible::queryAccessibleInterface(this)))
            tabs->dropChildrenFrom(m_items.size());
    }
    for (qsizetype i = before.size(); i < m_items.size(); ++i)
        notifyTab(i, QAccessible::ObjectCreated);
    // For positions both lists share, a title change becomes a name change and a pin change
    // becomes a description change, since TabAccessible reports the pin in its description.
    for (qsizetype i = 0; i < std::min(before.size(), m_items.size()); ++i) {
        if (before[i].title != m_items[i].title)
            notifyTab(i, QAccessible::NameChanged);
        if (before[i].pinned != m_items[i].pinned)
            notifyTab(i, QAccessible::DescriptionChanged);
    }
}

void TabBarView::notifyTab(qsizetype index, QAccessible::Event type)
{
    // Events name a child by index, so an index outside the current items, such as -1, is dropped.
    if (!QAccessible::isActive() || index < 0 || index >= m_items.size())
        return;
    QAccessibleEvent event(this, type);
    event.setChild(int(index));
    QAccessible::updateAccessibility(&event);
}

TabBarGeometry TabBarView::geometry() const
{
    // Built afresh on each call, so callers never work from a stale layout.
    return {double(width()), double(height()), m_items.size(), m_selectedIndex};
}

void TabBarView::apply(const Theme& theme)
{
    const RGBA b = Theme::rgba(theme.background);
    const std::optional<RGBA> bar =
        theme.tabBar ? ColorParser::parse(*theme.tabBar) : std::optional<RGBA>();
    // With a tabBar colour, the strip uses it and each tab channel is the average of it and the
    // background (40 and 80 give 60), fully opaque. Without it, both come from the background
    // scaled by 0.72 for the bar and 0.86 for the tabs.
    if (bar) {
        barColor = ThemePalette::color(*bar);
        tabColor = ThemePalette::color(
            RGBA{(b.r + bar->r) / 2, (b.g + bar->g) / 2, (b.b + bar->b) / 2, 1});
    } else {
        barColor = ThemePalette::scaled(b, 0.72);
        tabColor = ThemePalette::scaled(b, 0.86);
    }
    activeColor = ThemePalette::color(b);
    textColor = ThemePalette::color(theme.foreground);
    dimTextColor = ThemePalette::faded(theme.foreground, 0.6);
    accentColor = ThemePalette::color(theme.caret);
    update();
}

void TabBarView::openMenu(qsizetype index, QPoint globalPosition)
{
    QMenu* menu = contextMenu(index);
    // popup returns at once and nothing else holds the menu, so it is deleted when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

QMenu* TabBarView::contextMenu(qsizetype index)
{
    auto* menu = new QMenu(this);
    const bool pinned = m_items[index].pinned;
    menu->addAction(pinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab"), this,
                    [this, index] {
                        if (onTogglePin)
                            onTogglePin(index);
                    });
    QAction* close = menu->addAction(QStringLiteral("Close Tab"), this, [this, index] {
        if (onClose)
            onClose(index);
    });
    // Close is disabled for a pinned tab, as a click shows no close mark there either.
    close->setEnabled(!pinned);
    // The item is added only when a handler exists now; the lambda checks again because the
    // handler may be cleared before the action fires.
    if (onEarlierVersions) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Earlier Versions…"), this, [this, index] {
            if (onEarlierVersions)
                onEarlierVersions(index);
        });
    }
    return menu;
}

bool TabBarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const TabBarGeometry g = geometry();
        if (const std::optional<qsizetype> i = g.tabAt(help->pos())) {
            // A tool tip has no plain format, and a conflict copy's names a file.
            QToolTip::showText(help->globalPos(),
                               Qt::convertFromPlainText(m_items[*i].tooltip, Qt::WhiteSpacePre),
                               this, g.rect(*i).toAlignedRect());
        } else {
            // Off any tab, the tip is hidden and the event ignored. True is still returned, so the
            // base class does not handle this tool tip.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void TabBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QWidget::rect is named because this class's own rect takes a tab index and hides it.
    painter.fillRect(QWidget::rect(), barColor);
    painter.setFont(ThemePalette::systemFont(12));
    const TabBarGeometry g = geometry();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QRectF r = g.rect(i);
        // Tabs wholly outside the bar's width are not drawn.
        if (r.right() < 0 || r.left() > width())
            continue;
        drawTab(painter, i, r);
    }
}

void TabBarView::drawTab(QPainter& painter, qsizetype index, const QRectF& r)
{
    const Item& item = m_items[index];
    const bool selected = index == m_selectedIndex;
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? activeColor : tabColor);
    painter.drawRoundedRect(r, 6, 6);
    if (selected) {
        // Square bottom corners, so the front tab runs into the editor.
        painter.fillRect(QRectF(r.left(), r.bottom() - 6, r.width(), 6), activeColor);
        // A 2-pixel accent line across the top, inset 8 on each side, marks the front tab.
        painter.fillRect(QRectF(r.left() + 8, r.top(), r.width() - 16, 2), accentColor);
    }
    const QColor titleColor = selected ? textColor : dimTextColor;
    if (index == m_focusIndex && hasFocus()) {
        // The keyboard cursor, in the theme's accent so that it shows on every theme.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accentColor, 2));
        // The 1.5 inset keeps the 2-wide stroke inside the tab's rounded edge.
        painter.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
        painter.setPen(Qt::NoPen);
    }
    if (item.pinned) {
        painter.setBrush(titleColor);
        painter.drawPath(pinPath(TabBarGeometry::pinBox(r)));
    }
    const QRectF titleBox = TabBarGeometry::titleBox(r, item.pinned);
    painter.setPen(titleColor);
    const QString title =
        painter.fontMetrics().elidedText(item.title, Qt::ElideRight, int(titleBox.width()));
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    // A pinned tab never shows the close mark, matching mousePressEvent, which treats its close
    // box as part of the tab.
    if (!item.pinned && (selected || m_hoverIndex == index)) {
        // The cross is the close box shrunk by 4 on every side.
        const QRectF mark = TabBarGeometry::closeBox(r).adjusted(4, 4, -4, -4);
        QPen pen(dimTextColor, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(mark.topLeft(), mark.bottomRight());
        painter.drawLine(mark.topRight(), mark.bottomLeft());
    }
}

void TabBarView::wheelEvent(QWheelEvent* event)
{
    // As over any tab bar, the wheel walks the tabs, up or left to the previous one; it is also
    // the mouse's way to the tabs the full strip has scrolled out of sight.
    const QPoint delta = event->angleDelta();
    // The larger axis decides, so a sideways scroll also walks the tabs.
    m_wheelDelta += std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : delta.x();
    // Example: a touchpad sends 50 and then 80. First 50/120 gives 0 notches and 50 is kept; then
    // 130 gives one notch and 10 is kept. Negative sums truncate toward zero the same way.
    const int notches = m_wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    m_wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
    // Accepted even when nothing changes, so the wheel does not pass to a parent widget.
    event->accept();
    if (notches == 0 || m_items.isEmpty() || !onSelect)
        return;
    // A positive delta (up or left) lowers the index, clamped at the ends. Example: selected 1
    // with two notches up gives 0, not -1.
    const qsizetype index = std::clamp<qsizetype>(m_selectedIndex - notches, 0, m_items.size() - 1);
    if (index != m_selectedIndex)
        onSelect(index);
}

void TabBarView::mousePressEvent(QMouseEvent* event)
{
    const std::optional<qsizetype> i = geometry().tabAt(event->position());
    if (!i)
        return;
    switch (event->button()) {
    case Qt::LeftButton:
        // Only an unpinned tab's close box closes it; rect(*i) is this class's tab rectangle.
        if (!m_items[*i].pinned && TabBarGeometry::closeBox(rect(*i)).contains(event->position())) {
            if (onClose)
                onClose(*i);
        } else if (onSelect) {
            onSelect(*i);
        }
        break;
    case Qt::MiddleButton:
        if (onClose)
            onClose(*i);
        break;
    case Qt::RightButton:
        openMenu(*i, event->globalPosition().toPoint());
        break;
    default:
        break;
    }
}

void TabBarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the empty strip asks for a new sheet; on a tab, the second click acts as
    // another press.
    if (event->button() == Qt::LeftButton && !geometry().tabAt(event->position())) {
        if (onNew)
            onNew();
        return;
    }
    mousePressEvent(event);
}

void TabBarView::mouseMoveEvent(QMouseEvent* event)
{
    setHover(geometry().tabAt(event->position()));
}

void TabBarView::leaveEvent(QEvent*)
{
    setHover(std::nullopt);
}

void TabBarView::setHover(std::optional<qsizetype> index)
{
    if (index == m_hoverIndex)
        return;
    m_hoverIndex = index;
    update();
}

void TabBarView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is stripped so that keypad Enter and arrows count as unmodified keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Shift+F10 is the menu key's stand-in; F10 alone stays the menu bar's.
    const bool menuKey = (mods == Qt::NoModifier && key == Qt::Key_Menu) ||
                         (mods == Qt::ShiftModifier && key == Qt::Key_F10);
    // Modified keys other than the menu keys, and every key on an empty strip, go to QWidget's
    // handling; past this point there is at least one tab.
    if (m_items.isEmpty() || (mods != Qt::NoModifier && !menuKey)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const qsizetype last = m_items.size() - 1;
    if (menuKey) {
        // The menu opens under the cursor tab's bottom-left corner, mapped to screen coordinates.
        openMenu(m_focusIndex, mapToGlobal(rect(m_focusIndex).bottomLeft().toPoint()));
        return;
    }
    switch (key) {
    case Qt::Key_Left:
        // Left and Right stop at the ends rather than wrapping.
        setFocusIndex(std::max<qsizetype>(0, m_focusIndex - 1));
        break;
    case Qt::Key_Right:
        setFocusIndex(std::min(last, m_focusIndex + 1));
        break;
    case Qt::Key_Home:
        setFocusIndex(0);
        break;
    case Qt::Key_End:
        setFocusIndex(last);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (onSelect)
            onSelect(m_focusIndex);
        break;
    case Qt::Key_Escape:
        if (onLeave)
            onLeave();
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

void TabBarView::focusInEvent(QFocusEvent* event)
{
    // Focus puts the cursor on the front tab, clamped into the list; an empty list gives 0.
    m_focusIndex =
        std::clamp<qsizetype>(m_selectedIndex, 0, std::max<qsizetype>(0, m_items.size() - 1));
    QWidget::focusInEvent(event);
    // Qt tells of the bar's own focus from the event queue; the tab with the cursor, told after
    // that (a zero timer waits for the queue), is what a screen reader reads.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the focus may have left before the queued call runs.
        if (hasFocus())
            notifyTab(m_focusIndex, QAccessible::Focus);
    });
    update();
}

void TabBarView::focusOutEvent(QFocusEvent* event)
{
    // Repaints so the cursor ring, drawn only with focus, goes away.
    QWidget::focusOutEvent(event);
    update();
}

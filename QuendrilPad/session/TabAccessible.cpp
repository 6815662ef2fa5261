/*
 * Shows one tab of a TabBarView to accessibility by its position. Every query reads the bar's
 * current items at m_index, so the interface describes whichever tab now sits there. A single tab
 * has no QObject and no children. Its parent and window come from the bar, and its one action goes
 * through the bar's onSelect.
 */
#include "QuendrilPad/session/TabAccessible.h"

#include "QuendrilPad/session/TabBarView.h"

#include <QWidget>

TabAccessible::TabAccessible(TabBarView* bar, qsizetype index)
    : m_bar(bar)
    , m_index(index)
{
}

bool TabAccessible::isValid() const
{
    // The QPointer clears when the bar is destroyed, and the index may lie past the end once tabs
    // are removed. Either makes the tab invalid, and its queries then return empty values.
    return m_bar && m_index < m_bar->items().size();
}

QObject* TabAccessible::object() const
{
    return nullptr;
}

QWindow* TabAccessible::window() const
{
    return m_bar ? m_bar->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TabAccessible::parent() const
{
    return m_bar ? QAccessible::queryAccessibleInterface(m_bar.data()) : nullptr;
}

QAccessibleInterface* TabAccessible::child(int) const
{
    return nullptr;
}

int TabAccessible::childCount() const
{
    return 0;
}

int TabAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* TabAccessible::childAt(int, int) const
{
    return nullptr;
}

QString TabAccessible::text(QAccessible::Text type) const
{
    if (!isValid())
        return {};
    const TabBarView::Item& item = m_bar->items()[m_index];
    switch (type) {
    case QAccessible::Name:
        return item.title;
    case QAccessible::Description:
        return item.pinned ? pinnedDescription : QString();
    case QAccessible::Help:
        return item.tooltip;
    default:
        return {};
    }
}

void TabAccessible::setText(QAccessible::Text, const QString&) {}

QRect TabAccessible::rect() const
{
    if (!isValid())
        return {};
    // The bar gives tab rectangles in its own coordinates, while accessibility wants screen
    // coordinates, so the top-left corner is mapped and the size kept.
    const QRect local = m_bar->rect(m_index).toAlignedRect();
    return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role TabAccessible::role() const
{
    return QAccessible::PageTab;
}

QAccessible::State TabAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.selected = m_index == m_bar->selectedIndex();
    state.focusable = true;
    state.focused = m_bar->hasFocus() && m_index == m_bar->focusIndex();
    const QRectF r = m_bar->rect(m_index);
    state.invisible = !m_bar->isVisible();
    // Offscreen means wholly left of the bar or starting past its right edge, the same test the
    // paint loop uses to skip a tab.
    state.offscreen = r.right() < 0 || r.left() > m_bar->width();
    return state;
}

void* TabAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

QStringList TabAccessible::actionNames() const
{
    return {pressAction()};
}

void TabAccessible::doAction(const QString& actionName)
{
    // Pressing takes the same path as a click, through onSelect; an index past the end does
    // nothing.
    if (isValid() && actionName == pressAction() && m_bar->onSelect)
        m_bar->onSelect(m_index);
}

QStringList TabAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

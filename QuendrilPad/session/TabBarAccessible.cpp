/*
 * Gives the tab strip an accessible tree. A factory that Qt consults by class name builds the
 * bar's interface. That interface registers one TabAccessible per position when first asked for
 * and keeps the ids, so each query returns the same interface. The bar trims the list through
 * dropChildrenFrom, and the destructor unregisters whatever remains.
 */
#include "QuendrilPad/session/TabBarAccessible.h"

#include "QuendrilPad/session/TabAccessible.h"
#include "QuendrilPad/session/TabBarView.h"

namespace {

QAccessibleInterface* tabBarFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TabBarView") && object && object->isWidgetType())
        return new TabBarAccessible(static_cast<TabBarView*>(object));
    return nullptr;
}

} // namespace

TabBarAccessible::TabBarAccessible(TabBarView* bar)
    : QAccessibleWidget(bar, QAccessible::PageTabList)
{
}

TabBarAccessible::~TabBarAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

void TabBarAccessible::install()
{
    // A function-local static runs the lambda only on the first call, so the factory is installed
    // once however many bars are made.
    static const bool installed = [] {
        QAccessible::installFactory(tabBarFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TabBarView* TabBarAccessible::bar() const
{
    return static_cast<TabBarView*>(object());
}

int TabBarAccessible::childCount() const
{
    return int(bar()->items().size());
}

QAccessibleInterface* TabBarAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Asking for child 3 with two kept makes positions 2 and 3, so the ids stay in position order
    // and m_children[index] is that tab.
    while (m_children.size() <= index) {
        m_children.append(
            QAccessible::registerAccessibleInterface(new TabAccessible(bar(), m_children.size())));
    }
    return QAccessible::accessibleInterface(m_children[index]);
}

int TabBarAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    const qsizetype index = m_children.indexOf(id);
    // An id kept past the current count belongs to a tab no longer shown, so it reports -1.
    return index < childCount() ? int(index) : -1;
}

QAccessibleInterface* TabBarAccessible::childAt(int x, int y) const
{
    const std::optional<qsizetype> index =
        bar()->geometry().tabAt(QPointF(bar()->mapFromGlobal(QPoint(x, y))));
    return index ? child(int(*index)) : nullptr;
}

QAccessibleInterface* TabBarAccessible::focusChild() const
{
    if (!bar()->hasFocus())
        return nullptr;
    return child(int(bar()->focusIndex()));
}

void TabBarAccessible::dropChildrenFrom(qsizetype count)
{
    while (m_children.size() > count)
        QAccessible::deleteAccessibleInterface(m_children.takeLast());
}

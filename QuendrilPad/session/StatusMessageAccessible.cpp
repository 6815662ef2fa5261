/*
 * Stands for the status line's message text as an accessible node with no QObject of its own. It
 * reads everything live from the `StatusLine` through a QPointer, so once the line is destroyed
 * the node reports invalid, invisible and empty. It is a leaf with no children, and `setText`
 * ignores any write.
 */
#include "QuendrilPad/session/StatusMessageAccessible.h"

#include "QuendrilPad/session/StatusLine.h"

#include <QLabel>

StatusMessageAccessible::StatusMessageAccessible(StatusLine* line)
    : m_line(line)
{
}

bool StatusMessageAccessible::isValid() const
{
    return m_line;
}

QObject* StatusMessageAccessible::object() const
{
    // No object of its own; the node is known only by the id it was registered under.
    return nullptr;
}

QWindow* StatusMessageAccessible::window() const
{
    return m_line ? m_line->window()->windowHandle() : nullptr;
}

QAccessibleInterface* StatusMessageAccessible::parent() const
{
    // The parent is the line's own interface, which the factory builds as a
    // `StatusLineAccessible`.
    return m_line ? QAccessible::queryAccessibleInterface(m_line.data()) : nullptr;
}

QAccessibleInterface* StatusMessageAccessible::child(int) const
{
    return nullptr;
}

int StatusMessageAccessible::childCount() const
{
    return 0;
}

int StatusMessageAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* StatusMessageAccessible::childAt(int, int) const
{
    return nullptr;
}

QString StatusMessageAccessible::text(QAccessible::Text type) const
{
    return m_line && type == QAccessible::Name ? m_line->message() : QString();
}

void StatusMessageAccessible::setText(QAccessible::Text, const QString&) {}

QRect StatusMessageAccessible::rect() const
{
    if (!m_line)
        return {};
    const QLabel* label = m_line->messageLabel();
    // The message label's rectangle in global screen coordinates.
    return QRect(label->mapToGlobal(QPoint()), label->size());
}

QAccessible::Role StatusMessageAccessible::role() const
{
    return QAccessible::Notification;
}

QAccessible::State StatusMessageAccessible::state() const
{
    QAccessible::State state;
    state.invalid = !m_line;
    state.readOnly = true;
    // An empty message reads as invisible, matching the ObjectHide event that `setMessage` sends
    // when the text is cleared.
    state.invisible = !m_line || !m_line->isVisible() || m_line->message().isEmpty();
    return state;
}

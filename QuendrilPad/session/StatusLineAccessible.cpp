/*
 * Builds the status line's screen-reader tree. A factory, installed once, maps each `StatusLine`
 * widget to a `StatusLineAccessible`. Its child 0 is a registered `StatusMessageAccessible`, and
 * its later children are the visible labels other than the message. The count and the indices are
 * worked out again from `shownLabels` on every call, so they follow the action label as it is
 * shown or hidden.
 */
#include "QuendrilPad/session/StatusLineAccessible.h"

#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/session/StatusMessageAccessible.h"

#include <QLabel>

namespace {

QAccessibleInterface* statusLineFactory(const QString& className, QObject* object)
{
    // Returning null for any other class leaves those objects to other factories or to Qt's
    // defaults.
    if (className == QLatin1String("StatusLine") && object && object->isWidgetType())
        return new StatusLineAccessible(static_cast<StatusLine*>(object));
    return nullptr;
}

// The line's labels a reader should see besides the message: the action while it shows, and
// the caret's position.
QList<QLabel*> shownLabels(const StatusLine* line)
{
    QList<QLabel*> labels;
    for (QLabel* label : line->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // Leaves out the message label, which child 0 already stands for, and any hidden label,
        // such as the action label when there is no action.
        if (label != line->messageLabel() && !label->isHidden())
            labels << label;
    }
    return labels;
}

} // namespace

StatusLineAccessible::StatusLineAccessible(StatusLine* line)
    : QAccessibleWidget(line, QAccessible::StatusBar)
    , m_message(QAccessible::registerAccessibleInterface(new StatusMessageAccessible(line)))
{
}

StatusLineAccessible::~StatusLineAccessible()
{
    QAccessible::deleteAccessibleInterface(m_message);
}

void StatusLineAccessible::install()
{
    // A function-local static runs the lambda only once, however many status lines call `install`.
    static const bool installed = [] {
        QAccessible::installFactory(statusLineFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QString StatusLineAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name)
        return QStringLiteral("Status");
    return QAccessibleWidget::text(type);
}

int StatusLineAccessible::childCount() const
{
    return 1 + int(shownLabels(static_cast<StatusLine*>(object())).size());
}

QAccessibleInterface* StatusLineAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::accessibleInterface(m_message);
    const QList<QLabel*> labels = shownLabels(static_cast<StatusLine*>(object()));
    // Index 1 is the first shown label. Any index past the shown labels returns null.
    if (index < 1 || index > labels.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(labels[index - 1]);
}

int StatusLineAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // The message has no QObject, so it is matched by its registered id.
    if (QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)) == m_message)
        return 0;
    const qsizetype index = shownLabels(static_cast<StatusLine*>(object()))
                                .indexOf(qobject_cast<QLabel*>(child->object()));
    // Shifts the label's index by one to step past the message at 0.
    return index < 0 ? -1 : int(index) + 1;
}

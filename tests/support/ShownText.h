#pragma once

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include <gtest/gtest.h>

// The text a label shows, as Qt reads it out to a screen reader: markup rendered (a tag gone, an
// image a placeholder), or plain text as it is.
inline QString shownText(const QLabel* label)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
    return face ? face->text(QAccessible::Name) : QString();
}

// The text of the tool tip that the pointer resting at `at` in `widget` brings up.
inline QString shownToolTip(QWidget* widget, QPoint at)
{
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &help);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            return shownText(qobject_cast<QLabel*>(top));
    }
    ADD_FAILURE() << "no tool tip label";
    return {};
}

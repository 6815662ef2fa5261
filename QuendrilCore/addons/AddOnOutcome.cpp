/*
 * Builds the status message for a run whose text is dropped.
 */
#include "QuendrilCore/addons/AddOnOutcome.h"

QString AddOnOutcome::textChanged(const QString& name)
{
    return QString(name + u": the text changed, so nothing was added");
}

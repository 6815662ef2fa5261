/*
 * Decides from the last conclusive check and the current time whether another check is due.
 */
#include "QuendrilCore/updates/UpdateSchedule.h"

namespace UpdateSchedule {

bool isDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now)
{
    if (!lastCheck)
        return true;
    if (now < *lastCheck)
        return true;
    return lastCheck->msecsTo(now) >= interval * 1000;
}

} // namespace UpdateSchedule

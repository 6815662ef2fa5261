/*
 * Keeps the list of writing days and picks the tabs to close. day makes zero-padded "yyyy-mm-dd"
 * strings, so sorting these strings and comparing them with < follows the calendar.
 */
#include "QuendrilCore/session/TabAging.h"

#include <algorithm>

namespace TabAging {

QString day(const QDateTime& date, const QTimeZone& calendar)
{
    const QDate local = date.toTimeZone(calendar).date();
    // Zero padding keeps text order equal to date order: "2024-03-07" sorts before "2024-11-01".
    return QString::asprintf("%04d-%02d-%02d", local.year(), local.month(), local.day());
}

QStringList adding(const QString& newDay, const QStringList& days)
{
    if (days.contains(newDay))
        return days;
    QStringList result = days;
    result.append(newDay);
    std::sort(result.begin(), result.end());
    // Sorting puts the oldest days first, so with 61 days the first one is dropped.
    if (result.size() > keptDays)
        result.erase(result.begin(), result.begin() + (result.size() - keptDays));
    return result;
}

QList<int> tabsToClose(const QList<Candidate>& candidates, const QStringList& writingDays,
                       const QString& today, int limit)
{
    QList<int> result;
    if (limit <= 0)
        return result;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        const Candidate& tab = candidates[index];
        if (tab.isPinned || tab.isActive || !tab.isSafeToClose)
            continue;
        const auto counted = std::count_if(writingDays.begin(), writingDays.end(), [&](const QString& d) {
            // Both bounds are strict. With lastUsed 03-01, today 03-05 and days 03-01, 03-02,
            // 03-04, 03-05, two days count. An empty lastUsed sorts below every day.
            return tab.lastUsed < d && d < today;
        });
        if (counted >= limit)
            result.append(int(index));
    }
    return result;
}

} // namespace TabAging

/*
 * Decides which history versions to delete in two passes over the entries sorted newest first. The
 * first pass applies the age tiers per sheet, keeping only the first (newest) version met in each
 * (sheet, hour) or (sheet, calendar day) bucket. The second pass drops the oldest survivors until
 * their sizes fit the budget.
 */
#include "QuendrilCore/history/HistoryThinning.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace HistoryThinning {

QList<qsizetype> toRemove(const QList<Entry>& entries, const QDateTime& now,
                          const QTimeZone& calendar, qint64 budget)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Newest first, so the first version met in a bucket is the one that stays.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return entries[a].msecs > entries[b].msecs; });

    std::vector<bool> removed(size_t(entries.size()), false);
    QHash<QPair<int, qint64>, bool> hoursTaken;
    QHash<QPair<int, qint64>, bool> daysTaken;
    QSet<int> sheetsSeen;
    for (const qsizetype i : order) {
        const Entry& entry = entries[i];
        const qint64 age = nowMs - entry.msecs;
        // Because of the newest-first order, a sheet's first appearance is its newest version, and
        // it is recorded even when that version falls in the keep-everything tier.
        const bool newestOfSheet = !sheetsSeen.contains(entry.sheet);
        sheetsSeen.insert(entry.sheet);
        if (age <= everyVersionFor)
            continue;
        if (age > dailyFor) {
            removed[size_t(i)] = !newestOfSheet;
            continue;
        }
        if (age <= hourlyFor) {
            // Hours are counted from the epoch in UTC. For example, versions of one sheet at 10:50
            // and 10:10 three days back share a bucket, and the 10:10 one, met second, goes.
            const auto hour = qMakePair(entry.sheet, entry.msecs / hourMs);
            if (hoursTaken.contains(hour))
                removed[size_t(i)] = true;
            else
                hoursTaken.insert(hour, true);
            continue;
        }
        const QDate date =
            QDateTime::fromMSecsSinceEpoch(entry.msecs, Qt::UTC).toTimeZone(calendar).date();
        const auto day = qMakePair(entry.sheet, date.toJulianDay());
        if (daysTaken.contains(day))
            removed[size_t(i)] = true;
        else
            daysTaken.insert(day, true);
    }

    qint64 total = 0;
    for (const qsizetype i : order) {
        if (!removed[size_t(i)])
            total += entries[i].size;
    }
    // Walks from the oldest entry, and the newest of a sheet may go too: with budget 100 and
    // survivors of 30, 50 and 40 bytes oldest first, the total of 120 drops to 90 and the loop
    // stops.
    for (auto it = order.rbegin(); it != order.rend() && total > budget; ++it) {
        if (removed[size_t(*it)])
            continue;
        removed[size_t(*it)] = true;
        total -= entries[*it].size;
    }

    QList<qsizetype> gone;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (removed[size_t(i)])
            gone.append(i);
    }
    return gone;
}

} // namespace HistoryThinning

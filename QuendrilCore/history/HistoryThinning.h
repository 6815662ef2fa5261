#pragma once

#include <QDateTime>
#include <QList>
#include <QTimeZone>

// Which versions the history lets go, as a pure function of the versions, the clock and the
// budget. By age, per sheet: every version of the last day, the newest of each hour for a week,
// the newest of each calendar day for 30 days, nothing older but the sheet's newest version (the
// last text it held before it was replaced or trashed, also what a clock set far ahead would
// otherwise take). Then, over all sheets, the oldest of what is left go until the total fits
// `budget` bytes. A version dated after `now` (a clock
// set back) counts as new. The age rules are nested (the newest of a day is also the newest of
// its hour), so a version once let go is never one a later run would have kept.
//
//   QList<qsizetype> gone = HistoryThinning::toRemove(entries, now, calendar, 200'000'000);
namespace HistoryThinning {

inline constexpr qint64 hourMs = 3600 * 1000;
inline constexpr qint64 dayMs = 24 * hourMs;
inline constexpr qint64 everyVersionFor = dayMs;
inline constexpr qint64 hourlyFor = 7 * dayMs;
inline constexpr qint64 dailyFor = 30 * dayMs;

struct Entry {
    int sheet = 0;    // which sheet's history it belongs to
    qint64 msecs = 0; // when it was kept, since the epoch
    qint64 size = 0;  // bytes it takes on disk

    bool operator==(const Entry&) const = default;
};

// The indexes into `entries` of the versions to remove, ascending.
[[nodiscard]] QList<qsizetype> toRemove(const QList<Entry>& entries, const QDateTime& now,
                                        const QTimeZone& calendar, qint64 budget);

} // namespace HistoryThinning

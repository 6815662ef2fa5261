/*
 * Tests HistoryThinning::toRemove, which takes entries of sheet, time in milliseconds and size, a
 * current time, a time zone and a byte budget, and returns the indices of the entries to drop. Two
 * tables check the age tiers and the budget separately, a Berlin case checks that days follow the
 * local calendar, and a simulation replays forty days of saving and hourly thinning. The expected
 * index lists are in ascending order, and the simulation relies on that order when it removes
 * entries from the back.
 */
#include "QuendrilCore/history/HistoryThinning.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using HistoryThinning::Entry;

// Hour and day come from the module itself, so the tests use the same units as the code under
// test.
constexpr qint64 minute = 60 * 1000;
constexpr qint64 hour = HistoryThinning::hourMs;
constexpr qint64 day = HistoryThinning::dayMs;

// The fake clock: noon UTC, so calendar days and UTC days agree.
const QDateTime now = QDateTime(QDate(2024, 3, 31), QTime(12, 0), QTimeZone::utc());

// Builds an entry whose time lies age milliseconds before the fake clock; a negative age lies in
// the future.
Entry aged(qint64 age, int sheet = 0, qint64 size = 10)
{
    // The brace order is sheet, time in milliseconds, size, the same order the rows below rely on.
    return {sheet, now.toMSecsSinceEpoch() - age, size};
}

} // namespace

// The budget of 1,000,000 is far above the few 10-byte entries in each row, so only the age rules
// decide here.
TEST(HistoryThinning, KeepsEveryVersionOfADayOneAnHourForAWeekOneADayForAMonth)
{
    struct Row {
        const char* name;
        QList<Entry> entries;
        QList<qsizetype> removed;
    };
    // With now at 12:00, ages of 3 days plus 10 and 40 minutes fall at 11:50 and 11:20, the same
    // clock hour, so the older one, index 1, goes; plus 70 minutes falls at 10:50, another hour,
    // so both stay. In the newest-version row, index 0 is sheet 0's newest and index 2 is sheet
    // 1's only entry, so only index 1 goes.
    const Row rows[] = {
        {"every version of the last day stays",
         {aged(1 * minute), aged(2 * minute), aged(3 * minute), aged(23 * hour)},
         {}},
        {"exactly a day old still counts as the last day", {aged(day), aged(day - 1)}, {}},
        {"two in one hour of the week: the newer stays",
         // 3 days and 12:00..12:59 before now: both in the same clock hour
         {aged(3 * day + 10 * minute), aged(3 * day + 40 * minute)},
         {1}},
        {"one in each of two hours of the week: both stay",
         {aged(3 * day + 10 * minute), aged(3 * day + 70 * minute)},
         {}},
        {"two on one day of the month: the newer stays",
         {aged(10 * day + 1 * hour), aged(10 * day + 5 * hour)},
         {1}},
        {"one on each of two days of the month: both stay", {aged(10 * day), aged(11 * day)}, {}},
        {"older than 30 days goes", {aged(30 * day + 1), aged(29 * day)}, {0}},
        {"but never a sheet's newest version",
         {aged(40 * day, 0), aged(45 * day, 0), aged(50 * day, 1)},
         {1}},
        {"each sheet has hours of its own",
         {aged(3 * day + 10 * minute, 0), aged(3 * day + 40 * minute, 1)},
         {}},
        {"a clock set back: a version from the future stays",
         {aged(-2 * hour), aged(-2 * hour + minute)},
         {}},
    };
    // SCOPED_TRACE puts the row name on any failure inside the loop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // UTC as the zone makes calendar days and UTC days the same, so only the age rules are
        // under test.
        EXPECT_EQ(HistoryThinning::toRemove(row.entries, now, QTimeZone::utc(), 1'000'000),
                  row.removed);
    }
}

TEST(HistoryThinning, LetsTheOldestGoFirstUntilTheBudgetHolds)
{
    struct Row {
        const char* name;
        QList<Entry> entries;
        qint64 budget;
        QList<qsizetype> removed;
    };
    // Worked example for the third row: four entries of 50 bytes make 200 against a budget of 60,
    // so the entries aged 4, 3 and 2 minutes go, oldest first, until 50 remain. In the last row
    // the newest version goes too, so the budget outranks the rule that keeps a sheet's newest
    // version.
    const Row rows[] = {
        {"within the budget nothing goes", {aged(minute, 0, 40), aged(2 * minute, 1, 60)}, 100, {}},
        {"the oldest over all sheets goes first",
         {aged(minute, 0, 40), aged(3 * minute, 1, 40), aged(2 * minute, 0, 40)},
         80,
         {1}},
        {"as many as it takes, oldest first",
         {aged(minute, 0, 50), aged(2 * minute, 0, 50), aged(3 * minute, 1, 50),
          aged(4 * minute, 1, 50)},
         60,
         {1, 2, 3}},
        {"what the age rules removed does not count against the budget",
         {aged(minute, 0, 50), aged(31 * day, 0, 1000)},
         50,
         {1}},
        {"a budget smaller than the newest version removes everything",
         {aged(minute, 0, 50)},
         10,
         {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HistoryThinning::toRemove(row.entries, now, QTimeZone::utc(), row.budget),
                  row.removed);
    }
}

TEST(HistoryThinning, DaysFollowTheCalendarNotUTC)
{
    // 23:30 and 00:30 in Berlin, ten days back: one UTC day, two calendar days.
    const QTimeZone berlin("Europe/Berlin");
    // Stops the test if the zone database lacks Berlin, rather than comparing against an invalid
    // zone.
    ASSERT_TRUE(berlin.isValid());
    // At this point in the year Berlin is one hour ahead of UTC, so 23:30 and 00:30 local are
    // 22:30 and 23:30 UTC.
    const QDate date = now.date().addDays(-10);
    const QList<Entry> entries{
        {0, QDateTime(date, QTime(23, 30), berlin).toMSecsSinceEpoch(), 10},
        {0, QDateTime(date.addDays(1), QTime(0, 30), berlin).toMSecsSinceEpoch(), 10},
    };
    // In Berlin the two versions fall on two calendar days of the one-a-day tier, so both stay.
    EXPECT_EQ(HistoryThinning::toRemove(entries, now, berlin, 1000), QList<qsizetype>{});
    // In UTC they share one day, so the older, index 0, goes.
    EXPECT_EQ(HistoryThinning::toRemove(entries, now, QTimeZone::utc(), 1000), QList<qsizetype>{0});
}

TEST(HistoryThinning, AMonthOfThinningKeepsWhatTheRulesPromise)
{
    // A version every 5 minutes for 40 days, thinned once an hour as the store does.
    QList<Entry> kept;
    // Start lies 40 days before noon, so whole hours after start are also whole clock hours.
    const qint64 start = now.toMSecsSinceEpoch() - 40 * day;
    // The loop includes the fake clock's own time, so the last thinning runs at now.
    for (qint64 t = start; t <= now.toMSecsSinceEpoch(); t += 5 * minute) {
        kept.append({0, t, 10});
        // Thinning runs only when a whole number of hours has passed since start, once an hour as
        // the store does.
        if ((t - start) % hour != 0)
            continue;
        const QDateTime clock = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
        // The budget of 1,000,000,000 is far above the roughly 11,500 entries of 10 bytes each, so
        // only the age rules act.
        const QList<qsizetype> gone =
            HistoryThinning::toRemove(kept, clock, QTimeZone::utc(), 1'000'000'000);
        // Removing from the back keeps the smaller indices still to be removed pointing at the
        // same entries.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            kept.removeAt(*it);
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Counts kept entries whose age lies in the half-open range [from, to).
    const auto count = [&](qint64 from, qint64 to) {
        return std::count_if(kept.begin(), kept.end(), [&](const Entry& e) {
            return nowMs - e.msecs >= from && nowMs - e.msecs < to;
        });
    };
    // Ages 0, 5, ... up to a day minus 10 minutes give 288 - 1 = 287 entries, all kept because the
    // last thinning ran at now.
    EXPECT_EQ(count(0, day - 5 * minute), 12 * 24 - 1) << "every version of the last day";
    // The ranges leave out the day after each tier edge, so the counts do not rest on exactly
    // where an edge falls.
    EXPECT_EQ(count(2 * day, 7 * day), 5 * 24) << "one an hour in days 2 to 7";
    // Worked example: the newest version of each calendar day is at 23:55, aged 12 hours 5 minutes
    // past whole days, so ages from 8 days 12:05 up to 29 days 12:05 give 22.
    EXPECT_EQ(count(8 * day, 30 * day), 22) << "one a day in days 8 to 30";
    EXPECT_EQ(count(31 * day, 41 * day), 0) << "nothing older than 30 days";
}

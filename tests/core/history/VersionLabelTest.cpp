/*
 * Checks VersionLabel::time and VersionLabel::size against fixed strings: a time on the same local
 * day reads Today, a time in the same year gets its weekday and date, and a time in another year
 * adds the year.
 */
#include "QuendrilCore/history/VersionLabel.h"

#include <gtest/gtest.h>

TEST(VersionLabel, NamesTimesByDayAndSizesByMagnitude)
{
    const QTimeZone berlin("Europe/Berlin");
    // Half past midnight in Berlin is 23:30 UTC of the day before, so 23:59 local on that day
    // falls on the same UTC day as now.
    const QDateTime now(QDate(2024, 3, 7), QTime(0, 30), berlin);
    struct TimeRow {
        const char* name;
        QDateTime time;
        QString label;
    };
    const TimeRow times[] = {
        {"today", QDateTime(QDate(2024, 3, 7), QTime(0, 5), berlin), u"Today 00:05"_qs},
        {"yesterday in Berlin, today in UTC would differ",
         QDateTime(QDate(2024, 3, 6), QTime(23, 59), berlin), u"Wed 6 Mar 23:59"_qs},
        {"this year", QDateTime(QDate(2024, 3, 5), QTime(9, 12), berlin), u"Tue 5 Mar 09:12"_qs},
        {"another year", QDateTime(QDate(2023, 12, 31), QTime(18, 0), berlin),
         u"Sun 31 Dec 2023 18:00"_qs},
    };
    for (const TimeRow& row : times) {
        SCOPED_TRACE(row.name);
        // Times go in as UTC, so the labels must come from converting them to the given zone.
        EXPECT_EQ(VersionLabel::time(row.time.toUTC(), now, berlin), row.label);
    }
    struct SizeRow {
        qint64 bytes;
        QString label;
    };
    // Sizes switch at 1000 to decimal units with one decimal, so 1240 bytes reads 1.2 KB.
    const SizeRow sizes[] = {{0, u"0 bytes"_qs},   {1, u"1 byte"_qs},    {999, u"999 bytes"_qs},
                             {1000, u"1.0 KB"_qs}, {1240, u"1.2 KB"_qs}, {3'400'000, u"3.4 MB"_qs}};
    for (const SizeRow& row : sizes) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(VersionLabel::size(row.bytes), row.label);
    }
}

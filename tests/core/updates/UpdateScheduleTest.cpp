/*
 * Checks isDue. With no last check it is due at once. Otherwise it is due once 86,400 seconds have
 * passed, so 86,399 is not enough, or when the clock reads earlier than the last check, even by
 * one second.
 */
#include "QuendrilCore/updates/UpdateSchedule.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

TEST(UpdateSchedule, DueAfterADayOrWhenTheClockWentBack)
{
    const QDateTime last = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    EXPECT_TRUE(UpdateSchedule::isDue(std::nullopt, last));
    EXPECT_FALSE(UpdateSchedule::isDue(last, last));
    EXPECT_FALSE(UpdateSchedule::isDue(last, last.addSecs(23 * 3600)));
    EXPECT_FALSE(UpdateSchedule::isDue(last, last.addSecs(86'399)));
    EXPECT_TRUE(UpdateSchedule::isDue(last, last.addSecs(24 * 3600)));
    EXPECT_TRUE(UpdateSchedule::isDue(last, last.addSecs(-1)));
}

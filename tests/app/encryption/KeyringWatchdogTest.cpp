/*
 * Checks KeyringWatchdog's timing with real sleeps: it runs out once after its limit, a pause
 * holds it back and a resume restarts the full limit, and a stopped watchdog never runs out. Each
 * test counts expiries in an atomic, because the test thread reads the count while blocked in
 * sleep_for, so the callback has to run on another thread. expiryAfter polls that counter and
 * returns how long it took from a given start to the first expiry.
 */
#include "QuendrilPad/encryption/KeyringWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Waits until the watchdog has run out, for at most `most`; how long that took.
std::chrono::milliseconds expiryAfter(const std::atomic<int>& expiries,
                                      KeyringWatchdog::Clock::time_point start,
                                      std::chrono::milliseconds most = 5s)
{
    // Polls every 5 ms. If nothing expires within most, the returned time is at least most, which
    // makes the caller's upper bound or expiry count fail.
    while (expiries == 0 && KeyringWatchdog::Clock::now() - start < most)
        std::this_thread::sleep_for(5ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(KeyringWatchdog::Clock::now() -
                                                                 start);
}

} // namespace

TEST(KeyringWatchdog, RunsOutOnceAfterItsLimit)
{
    std::atomic<int> expiries = 0;
    const auto start = KeyringWatchdog::Clock::now();
    KeyringWatchdog watchdog(200ms, [&] { ++expiries; });
    EXPECT_FALSE(watchdog.expired());
    const auto took = expiryAfter(expiries, start);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(watchdog.expired());
    // Another 300 ms after the first expiry gives a second expiry time to show up; the count must
    // stay at 1.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(expiries, 1);
}

TEST(KeyringWatchdog, APauseHoldsItAndAResumeStartsTheWholeLimitAgain)
{
    std::atomic<int> expiries = 0;
    KeyringWatchdog watchdog(300ms, [&] { ++expiries; });
    std::this_thread::sleep_for(200ms);
    watchdog.pause();
    // By now 700 ms have passed since the watchdog started, well over its 300 ms limit, so a count
    // of zero shows the pause held it.
    std::this_thread::sleep_for(500ms); // the user types the password
    EXPECT_EQ(expiries, 0);
    const auto resumed = KeyringWatchdog::Clock::now();
    watchdog.resume();
    const auto took = expiryAfter(expiries, resumed);
    EXPECT_GE(took, 300ms) << "not the 100 ms left before the pause";
    EXPECT_EQ(expiries, 1);
}

TEST(KeyringWatchdog, AStoppedWatchdogNeverRunsOut)
{
    std::atomic<int> expiries = 0;
    {
        KeyringWatchdog watchdog(100ms, [&] { ++expiries; });
        watchdog.stop();
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(watchdog.expired());
    }
    // The count is checked again after the scope ends, so destroying a stopped watchdog does not
    // fire it either.
    EXPECT_EQ(expiries, 0);
}

/*
 * Checks that UnixSignals turns SIGTERM, SIGINT and SIGHUP into onSignal calls made later from the
 * event loop, not from inside the handler. It also checks that the handlers set before it are put
 * back when it is destroyed, and that a hang-up or interrupt already ignored stays ignored.
 */
#include "QuendrilPad/shell/UnixSignals.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Set by ownHandler so the second test can tell whether the handler installed before the watcher
// ran; volatile sig_atomic_t makes a write from a signal handler well defined.
volatile sig_atomic_t ownHandlerRan = 0;

void ownHandler(int)
{
    ownHandlerRan = 1;
}

} // namespace

TEST(UnixSignals, ASignalArrivesThroughTheEventLoopAndTheProcessLives)
{
    struct Row {
        const char* name;
        int signal;
    };
    const Row rows[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    UnixSignals watcher;
    // Each later raise would end the test process with the default action if the watcher had no
    // handlers in place, so stop here.
    ASSERT_TRUE(watcher.isWatching());
    std::vector<int> received;
    watcher.onSignal = [&](int signal) { received.push_back(signal); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        received.clear();
        // raise returns only after the handler has run, so an empty list right after it shows the
        // callback is deferred.
        ASSERT_EQ(::raise(row.signal), 0);
        EXPECT_TRUE(received.empty()) << "never inside the handler";
        EXPECT_EVENTUALLY_EQ(received, std::vector<int>{row.signal});
    }
    // Two at once are both seen.
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // Clearing after both raises loses nothing because, as the loop checks, onSignal runs only
    // once the event loop turns; both signals are then expected in the order raised.
    received.clear();
    EXPECT_EVENTUALLY_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
}

TEST(UnixSignals, TheOldHandlersComeBackWhenItGoes)
{
    struct sigaction own {};
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &own, &saved), 0);
    {
        UnixSignals watcher;
        int calls = 0;
        watcher.onSignal = [&](int) { ++calls; };
        ::raise(SIGHUP);
        EXPECT_EVENTUALLY_EQ(calls, 1);
        // While the watcher lives, the handler that was there before it is not called.
        EXPECT_EQ(ownHandlerRan, 0);
    }
    ::raise(SIGHUP);
    // Once the watcher is gone, SIGHUP reaches ownHandler again; raise returns after the handler
    // ran, so no waiting is needed.
    EXPECT_EQ(ownHandlerRan, 1);
    ::sigaction(SIGHUP, &saved, nullptr);
}

TEST(UnixSignals, AHangUpOrInterruptIgnoredAtStartStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedHangUp {};
    struct sigaction savedInterrupt {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &savedHangUp), 0);
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &savedInterrupt), 0);
    {
        UnixSignals watcher;
        std::vector<int> received;
        watcher.onSignal = [&](int signal) { received.push_back(signal); };
        ::raise(SIGHUP);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // Only SIGTERM arrives, since SIGHUP and SIGINT were already ignored when the watcher
        // started.
        EXPECT_EVENTUALLY_EQ(received, std::vector<int>{SIGTERM});
    }
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    // Destroying the watcher leaves SIGHUP ignored, as it found it.
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &savedHangUp, nullptr);
    ::sigaction(SIGINT, &savedInterrupt, nullptr);
}

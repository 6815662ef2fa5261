#include "QuendrilPad/shell/SleepWatcher.h"

#include "Eventually.h"
#include "FakeLogind.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The watcher's own connection to the system bus, as the application would have it, apart from
// the fake's.
QDBusConnection watcherBus()
{
    // The connection name lets this call reuse one named connection across the tests instead of
    // opening a new one each time.
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                         QStringLiteral("sleep-watcher-test"));
}

// Collects Qt's warnings while it lives.
class MessageCatcher {
public:
    // The list is static because a Qt message handler is a plain function pointer with no object
    // to reach, so the constructor clears it to drop messages from earlier catchers.
    MessageCatcher() { s_messages.clear(), m_previous = qInstallMessageHandler(catchMessage); }
    // Restores whatever handler was installed before, so Qt's output goes back to normal once the
    // catcher leaves scope.
    ~MessageCatcher() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] static const QStringList& messages() { return s_messages; }

private:
    static void catchMessage(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        s_messages << text;
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(SleepWatcher, HoldsADelayLockThatItLetsGoOnlyOnceTheSleepWasPreparedFor)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.isRegistered());
    SleepWatcher watcher(watcherBus());
    QStringList events;
    int releasedDuringWillSleep = -1;
    // If the lock were released before this callback finished, the release would already be
    // counted after the 200 ms wait, and releasedDuringWillSleep would be 1 instead of 0.
    watcher.onWillSleep = [&] {
        events << QStringLiteral("will sleep");
        // Time for a release to reach the fake, were it made before the saving finished.
        QTest::qWait(200);
        releasedDuringWillSleep = logind.releasedLocks();
    };
    watcher.onDidWake = [&] { events << QStringLiteral("did wake"); };
    watcher.start();

    // These are the what, who, why and mode arguments of a logind Inhibit call, so a single delay
    // lock on sleep is expected.
    const FakeLogind::InhibitCall expected{QStringLiteral("sleep"), QStringLiteral("Quendril Pad"),
                                           QStringLiteral("Saving sheets"),
                                           QStringLiteral("delay")};
    ASSERT_EVENTUALLY(logind.heldLocks() == 1 && watcher.holdsInhibitor());
    EXPECT_EQ(logind.inhibitCalls(), QList{expected});

    logind.sleep();
    ASSERT_EVENTUALLY(logind.releasedLocks() == 1);
    EXPECT_EQ(releasedDuringWillSleep, 0);
    EXPECT_EQ(events, QStringList{QStringLiteral("will sleep")});
    EXPECT_EQ(logind.heldLocks(), 0);
    EXPECT_FALSE(watcher.holdsInhibitor());

    logind.wake();
    ASSERT_EVENTUALLY(logind.heldLocks() == 1);
    EXPECT_EQ(events, (QStringList{QStringLiteral("will sleep"), QStringLiteral("did wake")}));
    // Waking makes the watcher take a fresh lock with the same arguments, so two identical calls
    // are recorded.
    EXPECT_EQ(logind.inhibitCalls(), (QList{expected, expected}));

    // A second night goes the same way.
    logind.sleep();
    ASSERT_EVENTUALLY(logind.releasedLocks() == 2);
    // The second sleep adds one more "will sleep", giving three events in all.
    EXPECT_EQ(events.size(), 3);
}

TEST(SleepWatcher, WithoutLogindNothingHappensAndNothingIsShown)
{
    // The catcher has to exist before the watcher starts so that any warning from a failed bus
    // call is caught.
    MessageCatcher catcher;
    SleepWatcher watcher(watcherBus());
    int calls = 0;
    watcher.onWillSleep = [&] { ++calls; };
    watcher.onDidWake = [&] { ++calls; };
    // None of the three callbacks may fire when no FakeLogind is registered on the bus.
    watcher.onInhibitorTaken = [&] { ++calls; };
    watcher.start();
    QTest::qWait(300);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(watcher.holdsInhibitor());
    EXPECT_EQ(MessageCatcher::messages(), QStringList());

    // Nor when there is no system bus at all.
    SleepWatcher unconnected(QDBusConnection(QStringLiteral("no such connection")));
    unconnected.start();
    QTest::qWait(50);
    EXPECT_EQ(MessageCatcher::messages(), QStringList());
}

// The fake desktop tool drives the real watcher as an end-to-end test of the application would.
TEST(SleepWatcher, FollowsTheFakeDesktopTool)
{
    QProcess tool;
    tool.start(QStringLiteral(QUENDRIL_FAKE_DESKTOP_EXE), {});
    QString output;
    // Output is appended across calls, so a line that arrived during an earlier wait still counts
    // until output is cleared.
    const auto saw = [&](const QString& line) {
        output += QString::fromUtf8(tool.readAllStandardOutput());
        return output.split(u'\n').contains(line);
    };
    // The tool prints "ready" once it is listening, and only then can a watcher reach it.
    ASSERT_EVENTUALLY(saw(QStringLiteral("ready")));

    SleepWatcher watcher(watcherBus());
    int sleeps = 0;
    int wakes = 0;
    watcher.onWillSleep = [&] { ++sleeps; };
    watcher.onDidWake = [&] { ++wakes; };
    watcher.start();
    ASSERT_EVENTUALLY(saw(QStringLiteral("inhibit sleep|Quendril Pad|Saving sheets|delay")));
    tool.write("sleep\n");
    ASSERT_EVENTUALLY(saw(QStringLiteral("released")));
    EXPECT_EQ(sleeps, 1);
    // Clearing the output means the inhibit line waited for next must be a new one from after the
    // wake, not the one printed at start.
    output.clear();
    tool.write("wake\n");
    ASSERT_EVENTUALLY(saw(QStringLiteral("inhibit sleep|Quendril Pad|Saving sheets|delay")));
    EXPECT_EQ(wakes, 1);
    tool.write("quit\n");
    // The quit command must end the tool within five seconds with exit code 0.
    EXPECT_TRUE(tool.waitForFinished(5000));
    EXPECT_EQ(tool.exitCode(), 0);
}

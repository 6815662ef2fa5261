#include "AppProcessFixture.h"

#include <signal.h>

TEST_F(AppProcessTest, TypingIsSavedAndSigtermDuringTypingLosesNothing)
{
    app = start();
    focusWindow(*app);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
             QStringLiteral("typed then paused")});
    ASSERT_EVENTUALLY(sheetFiles().size() == 1);
    // Typing goes on; the signal comes before the autosave would.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
             QStringLiteral(" and more")});
    ::kill(pid_t(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    ASSERT_EQ(sheetFiles().size(), 1);
    EXPECT_EQ(sheetText(sheetFiles().first()), QStringLiteral("typed then paused and more"));
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/state.json")));

    // The next launch shows the same sheet.
    app = start();
    const QString window = focusWindow(*app);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
             QStringLiteral("!")});
    EXPECT_EVENTUALLY_EQ(sheetText(sheetFiles().first()),
                         QStringLiteral("typed then paused and more!"));
    EXPECT_EQ(sheetFiles().size(), 1);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app->waitForFinished(10000));
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(AppProcessTest, ASecondLaunchShowsTheFirstOneAndEnds)
{
    app = start();
    const QString window = focusWindow(*app);
    // Closing the window only hides it.
    // To the focused window through the X server, as a user's keys: sent to a window instead, the
    // Alt release never reaches the server, and Alt stays down for the keys that follow.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_EVENTUALLY(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(app->processId())})
                          .isEmpty());
    EXPECT_EQ(app->state(), QProcess::Running);

    const auto second = start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EVENTUALLY(!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(app->processId())})
                           .isEmpty());
    EXPECT_EQ(app->state(), QProcess::Running);
}

TEST_F(AppProcessTest, TextPipedIntoNewOpensInTheRunningInstance)
{
    app = start();
    focusWindow(*app);
    const auto piped = start({QStringLiteral("--new")});
    piped->write("from the pipe\r\nsecond line");
    piped->closeWriteChannel();
    ASSERT_TRUE(piped->waitForFinished(10000));
    EXPECT_EQ(piped->exitCode(), 0);
    EXPECT_EQ(piped->readAllStandardError(), QByteArray());
    EXPECT_TRUE(piped->readAllStandardOutput().contains("Quendril Pad"));
    // The running instance wrote it, as a tab of its own.
    ASSERT_EVENTUALLY(sheetFiles().size() == 1);
    EXPECT_EVENTUALLY_EQ(sheetText(sheetFiles().first()),
                         QStringLiteral("from the pipe\r\nsecond line"));
}

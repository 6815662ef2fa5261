#include "AppProcessFixture.h"

#include <QTest>

// On a desktop of its own: the key grab and the panel's activation meet only this run's windows.
TEST_F(AppProcessTest, TheQuickNoteShortcutWritesANoteOverAnotherApplication)
{
    temp.write(QStringLiteral("support/settings.json"),
               R"({"new_sheet_shortcut": "ctrl+shift+y", "start_at_login": false})");
    app = start();
    focusWindow(*app);
    // To the focused window through the X server, as a user's keys: sent to a window instead, the
    // Alt release never reaches the server, and Alt stays down for the keys that follow.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    const auto visible = [&](const QString& name) {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(app->processId()),
                        QStringLiteral("--name"), name});
    };
    ASSERT_EVENTUALLY(visible(QStringLiteral("Quendril Pad")).isEmpty());

    // Another application in front.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("in front")});
    const QString otherWindow =
        // xmessage does not say its process id; its class names it.
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                 QStringLiteral("Xmessage")})
            .section(u'\n', 0, 0);
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+y")});
    ASSERT_EVENTUALLY(!visible(QStringLiteral("Quick Note")).isEmpty());
    QTest::qWait(300);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
             QStringLiteral("noted")});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_EVENTUALLY(visible(QStringLiteral("Quick Note")).isEmpty());
    EXPECT_EVENTUALLY_EQ(xdotool({QStringLiteral("getactivewindow")}), otherWindow);
    EXPECT_TRUE(visible(QStringLiteral("Quendril Pad")).isEmpty());
    ASSERT_EVENTUALLY(sheetFiles().size() == 1);
    EXPECT_EQ(sheetText(sheetFiles().first()), QStringLiteral("noted"));

    // From the command line, as a Wayland desktop's own shortcut runs it; an empty note leaves
    // nothing behind.
    const auto second = start({QStringLiteral("--quick-note")});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EVENTUALLY(!visible(QStringLiteral("Quick Note")).isEmpty());
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_EVENTUALLY(visible(QStringLiteral("Quick Note")).isEmpty());
    EXPECT_EQ(sheetFiles().size(), 1);

    // A new shortcut in the settings file: the old keys do nothing at once.
    temp.write(QStringLiteral("support/settings.json"),
               R"({"new_sheet_shortcut": "ctrl+shift+u", "start_at_login": false})");
    QTest::qWait(800);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+y")});
    QTest::qWait(500);
    EXPECT_TRUE(visible(QStringLiteral("Quick Note")).isEmpty());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+u")});
    EXPECT_EVENTUALLY(!visible(QStringLiteral("Quick Note")).isEmpty());

    other.kill();
    other.waitForFinished();
}

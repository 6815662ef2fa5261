/*
 * Reads StartupWMClass from the packaged desktop entry and launches the built application with its
 * support and notes folders in a temporary directory. It finds the app's visible window with
 * xdotool, reads WM_CLASS with xprop and checks the instance part against the entry. It then waits
 * for exactly one session-bus name made of the same id plus a run suffix, and terminates the app.
 * The test needs an X display, the xdotool and xprop commands and a session bus.
 */
#include "Eventually.h"
#include "TempDir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The desktop groups a window with its launcher by WM_CLASS against the entry's StartupWMClass,
// and a second launch reaches the first over the bus; all of them must say the application id.
TEST(WindowClass, TheWindowSaysTheDesktopEntrysStartupWMClass)
{
    QFile entryFile(QStringLiteral(QUENDRIL_SOURCE_DIR "/packaging/local.quendrilpad.desktop"));
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(entryFile.readAll());
    // MultilineOption makes ^ and $ match at each line, so the value is found wherever the line
    // sits in the entry; with no such line the capture is empty and the next assertion fails.
    const QString wmClass = QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"),
                                               QRegularExpression::MultilineOption)
                                .match(entry)
                                .captured(1);
    ASSERT_EQ(wmClass, QStringLiteral("local.quendrilpad"));

    TempDir temp;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both folders live under temp, so the app starts on empty folders that are removed with temp.
    environment.insert(QStringLiteral("QUENDRIL_APP_SUPPORT"), temp.mkdir(QStringLiteral("s")));
    environment.insert(QStringLiteral("QUENDRIL_NOTES_FOLDER"), temp.mkdir(QStringLiteral("n")));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUENDRIL_PAD_EXE));
    ASSERT_TRUE(app.waitForStarted());

    QProcess search;
    // --sync makes xdotool wait until a matching window appears, and the 20-second limit bounds
    // that wait; only the first window id it prints is used.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(app.processId()), QStringLiteral("--name"),
                  QStringLiteral("Quendril Pad")});
    ASSERT_TRUE(search.waitForFinished(20'000));
    const QString window = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
    ASSERT_TRUE(xprop.waitForFinished(10'000));
    // WM_CLASS(STRING) = "instance", "class"
    const QString property = QString::fromUtf8(xprop.readAllStandardOutput());
    // Captures the two quoted strings: first the instance name, which must equal the entry's
    // value, then the class, which must be the window's name.
    const QRegularExpressionMatch parts =
        QRegularExpression(QStringLiteral("= \"([^\"]*)\", \"([^\"]*)\"")).match(property);
    ASSERT_TRUE(parts.hasMatch()) << property.toStdString();
    EXPECT_EQ(parts.captured(1), wmClass);
    EXPECT_EQ(parts.captured(2), QStringLiteral("Quendril Pad"));

    // A test run's bus name is the application id with a suffix of its own.
    EXPECT_EVENTUALLY(
        QDBusConnection::sessionBus()
            .interface()
            ->registeredServiceNames()
            .value()
            .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(wmClass) +
                                       QStringLiteral("\\.run_[0-9a-f]{16}$")))
            .size() == 1);

    // On Unix terminate sends SIGTERM, and the app must then exit within ten seconds.
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10'000));
}

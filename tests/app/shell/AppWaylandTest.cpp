#include "QuendrilPad/shell/AppDelegate.h"

#include "Eventually.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/shell/SingleInstance.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

// On a headless Wayland compositor, where no program may grab keys: the desktop's own shortcut
// runs `quendril-pad --quick-note`, which reaches the running application through its instance.
// The application is this process, wired as the executable wires it; the second launch is the
// real executable.
TEST(AppOnWayland, QuickNoteFromASecondLaunchLeavesASheet)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    TempDir temp;
    const QString support = temp.mkdir(QStringLiteral("support"));
    const QString notes = temp.mkdir(QStringLiteral("notes"));
    ScopedEnvironment environment;
    environment.set("QUENDRIL_APP_SUPPORT", support);
    environment.set("QUENDRIL_NOTES_FOLDER", notes);

    SingleInstance instance;
    ASSERT_TRUE(instance.claim());
    AppDelegate app;
    instance.onAction = [&](const QString& name, const QVariantList& parameters,
                            const QVariantMap& data) {
        return app.runAction(name, parameters, data) ? SingleInstance::Answer::taken
                                                     : SingleInstance::Answer::refused;
    };
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.windowController()->window()));

    QProcess second;
    second.start(QStringLiteral(QUENDRIL_PAD_EXE), {QStringLiteral("--quick-note")});
    // The second launch waits for the answer, which this event loop gives.
    ASSERT_EVENTUALLY(second.state() == QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EVENTUALLY(app.quickNote()->isOpen() && app.quickNote()->panel().isVisible());

    QuendrilTextView* view = app.quickNote()->tab()->editor().textView();
    QTest::keyClicks(view, QStringLiteral("from wayland"));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(app.quickNote()->isOpen());
    ASSERT_EVENTUALLY(!QDir(notes).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    EXPECT_EQ(app.tabs()->tabs().last()->document().text(), QStringLiteral("from wayland"));
}

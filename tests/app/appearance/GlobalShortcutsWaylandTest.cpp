/*
 * Checks on a Wayland session, against a fake desktop portal, that a shortcut the portal binds
 * without keys is logged as not registered and reported to the user as in use, and that several
 * such shortcuts are reported in a single message.
 */
#include "QuendrilPad/appearance/GlobalShortcuts.h"

#include "QuendrilPad/base/Log.h"

#include "Eventually.h"
#include "FakeShortcutsPortal.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Wayland gives no key grabs; the desktop portal binds the shortcuts, and may bind only some.
TEST(GlobalShortcutsOnWayland, AShortcutThePortalGaveNoKeysIsInUse)
{
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(u"wayland"));
    FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.isServing());
    // leftOut names the portal ids bound without keys; the log and status expected below tie
    // "quick-note" to the new-sheet shortcut.
    fake.leftOut = {"quick-note"};
    QStringList logged;
    Log::setSink([&](LogCategory, const QString& line) { logged << line; });
    QStringList status;

    Settings settings;
    settings.globalShortcut = u"ctrl+alt+s"_qs;
    settings.newSheetShortcut = u"hyper+s"_qs;
    GlobalShortcuts::registerShortcuts(
        settings, [] {}, [] {}, [&](const QString& text) { status << text; });
    // Registration finishes asynchronously through the portal, so the test waits for the log line
    // before checking the others.
    EXPECT_EVENTUALLY(logged.contains("global shortcut hyper+s registered: false"));
    EXPECT_TRUE(logged.contains("global shortcut ctrl+alt+s registered: true"))
        << logged.join('\n').toStdString();
    EXPECT_EQ(status, QStringList{"Shortcut hyper+s is in use"});

    SCOPED_TRACE("both left out are told in one message");
    // With both ids left out, one status call carries both messages joined by "; ", the global
    // shortcut first.
    fake.leftOut = {"show-hide", "quick-note"};
    status.clear();
    GlobalShortcuts::registerShortcuts(
        settings, [] {}, [] {}, [&](const QString& text) { status << text; });
    EXPECT_EVENTUALLY(!status.isEmpty());
    EXPECT_EQ(status, QStringList{"Shortcut ctrl+alt+s is in use; Shortcut hyper+s is in use"});

    GlobalShortcuts::unregisterAll();
    Log::setSink({});
}

/*
 * Checks SystemAppearance against a fake desktop portal, either FakeDesktopPortal on the session
 * bus or a fake desktop tool in another process. The portal's color-scheme setting is read at
 * start() and then followed through change signals: 1 means dark and 2 means light. For no
 * preference, no such setting, an unknown value or no portal, the application palette's window
 * colour decides. onChange is expected to fire only when isDark() actually flips. PaletteScope
 * restores the previous palette when it goes out of scope, so no test's colours leak into the
 * next.
 */
#include "QuendrilPad/appearance/SystemAppearance.h"

#include "Eventually.h"
#include "FakeDesktopPortal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;

namespace {

// The tests expect darkWindow to read as dark and lightWindow as light when the palette decides.
const QColor darkWindow(0x20, 0x20, 0x24);
const QColor lightWindow(0xf0, 0xee, 0xea);

// Gives the application a window colour for one test and puts the old palette back.
class PaletteScope {
public:
    // Saves the palette as it was, so the destructor can restore it.
    PaletteScope()
        : m_saved(QApplication::palette())
    {
    }
    ~PaletteScope() { QApplication::setPalette(m_saved); }
    void setWindow(const QColor& color)
    {
        // Only the Window role changes; other roles stay as they were.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, color);
        QApplication::setPalette(palette);
    }

private:
    QPalette m_saved;
};

// The appearance's own connection to the session bus, apart from the fake's.
QDBusConnection appearanceBus()
{
    // A named connection apart from the one the fake portal registers on; Qt returns the existing
    // connection when that name is already connected, so repeated calls share it.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("appearance-test"));
}

} // namespace

TEST(SystemAppearance, ThePortalsSchemeDecidesAndNoPreferenceLeavesItToThePalette)
{
    struct Row {
        const char* name;
        std::optional<uint> scheme; // none: the portal has no such setting
        QColor window;
        bool dark;
    };
    // Schemes 1 and 2 win over the palette. 0, a missing setting and an unknown 7 all leave the
    // choice to the palette's window colour.
    const Row rows[] = {
        {"dark over a light palette", 1u, lightWindow, true},
        {"light over a dark palette", 2u, darkWindow, false},
        {"no preference, dark palette", 0u, darkWindow, true},
        {"no preference, light palette", 0u, lightWindow, false},
        {"no such setting, dark palette", std::nullopt, darkWindow, true},
        {"an unknown value, dark palette", 7u, darkWindow, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PaletteScope palette;
        palette.setWindow(row.window);
        FakeDesktopPortal portal;
        ASSERT_TRUE(portal.isRegistered());
        portal.setColorScheme(row.scheme);
        SystemAppearance appearance(appearanceBus());
        // A zero limit, so start() returns before the answer and the test waits for the read
        // instead.
        appearance.start(0ms);
        ASSERT_EVENTUALLY(portal.readCount() == 1);
        QTest::qWait(50); // the answer's way back
        EXPECT_EQ(appearance.isDark(), row.dark);
    }
}

TEST(SystemAppearance, SettingChangedFlipsItAndTellsOnlyOfRealChanges)
{
    PaletteScope palette;
    palette.setWindow(lightWindow);
    FakeDesktopPortal portal;
    portal.setColorScheme(2u);
    SystemAppearance appearance(appearanceBus());
    int changes = 0;
    appearance.onChange = [&] { ++changes; };
    appearance.start(0ms);
    // The last scheme read from the portal, known once the first answer has arrived.
    ASSERT_EVENTUALLY(appearance.portalScheme() == 2u);
    EXPECT_FALSE(appearance.isDark());
    // The first answer matches the light palette, so nothing flips and onChange stays silent.
    EXPECT_EQ(changes, 0);

    portal.setColorScheme(1u);
    ASSERT_EVENTUALLY(appearance.isDark());
    EXPECT_EQ(changes, 1);

    portal.setColorScheme(1u); // the same again
    // color-scheme under another namespace, and another key under the appearance namespace, must
    // both be ignored.
    emit portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("color-scheme"), QDBusVariant(2u));
    emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                               QStringLiteral("accent-color"), QDBusVariant(2u));
    QTest::qWait(200);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(changes, 1);

    portal.setColorScheme(0u); // no preference: the light palette
    ASSERT_EVENTUALLY(!appearance.isDark());
    // Scheme 0 defers to the light palette, so this is the second real flip.
    EXPECT_EQ(changes, 2);
}

TEST(SystemAppearance, WithoutAPortalThePaletteDecidesAndIsFollowed)
{
    PaletteScope palette;
    palette.setWindow(lightWindow);
    SystemAppearance appearance(appearanceBus());
    int changes = 0;
    appearance.onChange = [&] { ++changes; };
    QElapsedTimer clock;
    clock.start();
    // With no portal and the default limit, start() is expected to return without waiting; the
    // elapsed time is only printed.
    appearance.start();
    std::cout << "start() without a portal took " << clock.nsecsElapsed() / 1000 << " µs\n";
    EXPECT_FALSE(appearance.isDark());
    // nullopt means no scheme was ever read.
    EXPECT_EQ(appearance.portalScheme(), std::nullopt);

    palette.setWindow(darkWindow);
    EXPECT_EVENTUALLY(appearance.isDark());
    EXPECT_EQ(changes, 1);
    // A 0x30 grey is still dark, so isDark() does not flip and changes stays at 1.
    palette.setWindow(QColor(0x30, 0x30, 0x30)); // darker still: no change
    QTest::qWait(50);
    EXPECT_EQ(changes, 1);
}

TEST(SystemAppearance, ThePortalsDarkPreferenceOutranksThePalettesChanges)
{
    PaletteScope palette;
    palette.setWindow(lightWindow);
    FakeDesktopPortal portal;
    portal.setColorScheme(1u);
    SystemAppearance appearance(appearanceBus());
    int changes = 0;
    appearance.onChange = [&] { ++changes; };
    appearance.start(0ms);
    // start(0ms) returns with the light palette; the portal's dark answer then flips it once.
    ASSERT_EVENTUALLY(appearance.isDark());
    // A lighter palette does not undo the portal's dark preference, so changes stays at 1.
    palette.setWindow(lightWindow.lighter(105));
    QTest::qWait(50);
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(changes, 1);
}

// The first answer, waited for at launch, from a portal in another process (the fake desktop
// tool), then a portal that never answers: start() must come back after its limit.
TEST(SystemAppearance, TheFirstAnswerIsWaitedForOnlyBriefly)
{
    PaletteScope palette;
    palette.setWindow(lightWindow);
    QProcess tool;
    // The tool reads line commands on stdin, as written below: "color-scheme N", "silent" and
    // "quit".
    tool.start(QStringLiteral(QUENDRIL_FAKE_DESKTOP_EXE), {});
    ASSERT_TRUE(tool.waitForReadyRead(5000));
    // The tool prints "ready" once it serves the portal, before any command is sent.
    ASSERT_EQ(tool.readLine().trimmed(), "ready");
    tool.write("color-scheme 1\n");
    ASSERT_TRUE(tool.waitForBytesWritten(1000));
    QTest::qWait(100);

    {
        SystemAppearance appearance(appearanceBus());
        QElapsedTimer clock;
        clock.start();
        // With the default limit, start() waits for the first answer, so isDark() is right before
        // the event loop runs.
        appearance.start();
        const qint64 took = clock.nsecsElapsed() / 1000;
        std::cout << "start() with an answering portal took " << took << " µs\n";
        EXPECT_TRUE(appearance.isDark()) << "known when start() returns, before any event";
        int changes = 0;
        // Assigned after start(), so only the later flip to light is counted.
        appearance.onChange = [&] { ++changes; };
        tool.write("color-scheme 2\n");
        EXPECT_EVENTUALLY(!appearance.isDark());
        EXPECT_EQ(changes, 1);
    }

    tool.write("silent\n");
    ASSERT_TRUE(tool.waitForBytesWritten(1000));
    QTest::qWait(100);
    SystemAppearance hung(appearanceBus());
    QElapsedTimer clock;
    clock.start();
    // A silent portal must hold start() for about its 150 ms limit: at least 140 and under 400 ms.
    hung.start(150ms);
    const qint64 took = clock.elapsed();
    std::cout << "start() with a silent portal took " << took << " ms\n";
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 400);
    EXPECT_FALSE(hung.isDark()) << "the light palette meanwhile";
    tool.write("quit\n");
    // quit ends the tool, so the test leaves no process behind.
    EXPECT_TRUE(tool.waitForFinished(5000));
}

#include "QuendrilPad/appearance/HotKey.h"

#include "QuendrilPad/appearance/GlobalShortcuts.h"
#include "QuendrilPad/base/Log.h"

#include "Eventually.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Runs an X tool of the desktop (xdotool, setxkbmap) to its end.
void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void press(const QString& keys)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Another X client on the same display, as another program that holds its own grabs.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient()
    {
        // Let go, and wait until the server has done so: its noticing the disconnection could
        // come after the next test's grabs.
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        xcb_disconnect(m_connection);
    }

    xcb_window_t root() const { return m_root; }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return first;
    }

    // The X error code of the grab, 0 when it was made.
    int grab(xcb_keysym_t keysym, quint16 modifiers)
    {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, false, m_root, modifiers, keycode(keysym),
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(m_connection, cookie), &std::free);
        return error ? error->error_code : 0;
    }

    // The modifier and lock state of the keyboard now.
    quint16 state() const
    {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr),
            &std::free);
        return reply ? reply->mask : 0;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

constexpr quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// A key event of a grab on the root window, handed to the application as if the server had sent
// it, so its timing is the test's.
void deliverKey(quint8 type, xcb_keycode_t keycode, xcb_timestamp_t time, xcb_window_t root,
                quint16 state = controlAlt)
{
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = keycode;
    event.time = time;
    event.root = root;
    event.event = root;
    event.state = state;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

KeyCombo combo(const char* text)
{
    const std::optional<KeyCombo> parsed = KeyCombo::parse(QString::fromUtf8(text));
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed;
}

class HotKeyDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(HotKey::isAvailable());
        Log::setSink([this](LogCategory, const QString& line) { logged << line; });
    }
    void TearDown() override
    {
        HotKey::unregisterAll();
        Log::setSink({});
    }

    std::function<void()> counter(std::string name)
    {
        return [this, name] { ++fired[name]; };
    }
    // Presses `keys`, then `marker`, whose action fires after any action of `keys` would have
    // (the server delivers the presses in order), so "did not fire" needs no sleep.
    void pressThenMarker(const QString& keys, const QString& marker, const char* markerName)
    {
        const int before = fired[markerName];
        press(keys);
        press(marker);
        ASSERT_EVENTUALLY(fired[markerName] == before + 1);
    }

    std::map<std::string, int> fired;
    QStringList logged;
    QStringList status;
    GlobalShortcuts::StatusSink showStatus = [this](const QString& text) { status << text; };
};

} // namespace

TEST_F(HotKeyDesktopTest, FiresWithCapsLockAndNumLockOnButNotWithOtherModifiers)
{
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+s"), HotKey::Slot::showHide, counter("showHide")));
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+d"), HotKey::Slot::newSheet, counter("newSheet")));
    OtherClient display;

    press("ctrl+alt+s");
    EXPECT_EVENTUALLY(fired["showHide"] == 1);

    struct Lock {
        const char* name;
        const char* key;
        quint16 mask;
    };
    for (const Lock& lock : {Lock{"Num Lock", "Num_Lock", XCB_MOD_MASK_2},
                             Lock{"Caps Lock", "Caps_Lock", XCB_MOD_MASK_LOCK}}) {
        SCOPED_TRACE(lock.name);
        press(lock.key);
        ASSERT_TRUE(display.state() & lock.mask) << "the lock did not come on";
        const int before = fired["showHide"];
        press("ctrl+alt+s");
        EXPECT_EVENTUALLY(fired["showHide"] == before + 1);
        press(lock.key);
        ASSERT_FALSE(display.state() & lock.mask);
    }

    // Fewer or more modifiers are other keys.
    const int before = fired["showHide"];
    pressThenMarker("ctrl+s", "ctrl+alt+d", "newSheet");
    pressThenMarker("ctrl+alt+shift+s", "ctrl+alt+d", "newSheet");
    EXPECT_EQ(fired["showHide"], before);
}

TEST_F(HotKeyDesktopTest, EveryKeyAndModifierReachesItsShortcut)
{
    // xdotool names the keys by their X keysyms, which the designed key codes must map to.
    // (Not with Ctrl+Alt: the X server keeps Ctrl+Alt+F1 to F12 for switching consoles.)
    for (const KeyCombo::Entry& key : KeyCombo::keys()) {
        SCOPED_TRACE(key.name.toStdString());
        ASSERT_TRUE(HotKey::registerHotKey(combo(("ctrl+shift+" + key.name).toUtf8()),
                                           HotKey::Slot::showHide,
                                           counter(key.name.toStdString())));
        const QString xdotoolName = key.name.size() > 1 && key.name.startsWith(u'f')
                                        ? QString(u'F' + key.name.mid(1))
                                        : key.name;
        press("ctrl+shift+" + xdotoolName);
        EXPECT_EVENTUALLY(fired[key.name.toStdString()] == 1);
    }

    struct Row {
        const char* text;
        const char* keys;
    };
    for (const Row& row :
         {Row{"alt+k", "alt+k"}, Row{"shift+ctrl+k", "ctrl+shift+k"}, Row{"super+k", "super+k"},
          Row{"cmd+alt+k", "super+alt+k"}, Row{"hyper+k", "ctrl+alt+shift+super+k"}}) {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(
            HotKey::registerHotKey(combo(row.text), HotKey::Slot::newSheet, counter(row.text)));
        press(row.keys);
        EXPECT_EVENTUALLY(fired[row.text] == 1);
    }
}

TEST_F(HotKeyDesktopTest, HoldingTheKeysRunsTheShortcutOnce)
{
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+s"), HotKey::Slot::showHide, counter("showHide")));
    OtherClient display;
    const xcb_keycode_t s = display.keycode('s');

    struct Key {
        quint8 type;
        xcb_timestamp_t time;
    };
    struct Row {
        const char* name;
        std::vector<Key> keys;
        int fired;
    };
    // Times go on from row to row, as the server's do; each row ends with the key up.
    const Row rows[] = {
        {"repeats as presses alone",
         {{XCB_KEY_PRESS, 100}, {XCB_KEY_PRESS, 600}, {XCB_KEY_PRESS, 640}, {XCB_KEY_RELEASE, 700}},
         1},
        {"repeats as a release and a press at one time",
         {{XCB_KEY_PRESS, 1000},
          {XCB_KEY_RELEASE, 1500},
          {XCB_KEY_PRESS, 1500},
          {XCB_KEY_RELEASE, 1540},
          {XCB_KEY_PRESS, 1540},
          {XCB_KEY_RELEASE, 1600}},
         1},
        {"pressed again after a release",
         {{XCB_KEY_PRESS, 2000},
          {XCB_KEY_RELEASE, 2010},
          {XCB_KEY_PRESS, 2020},
          {XCB_KEY_RELEASE, 2030}},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fired.clear();
        for (const Key& key : row.keys)
            deliverKey(key.type, s, key.time, display.root());
        QCoreApplication::processEvents();
        EXPECT_EQ(fired["showHide"], row.fired);
    }
}

TEST_F(HotKeyDesktopTest, KeysAnotherClientHoldsAreInUseAndLeaveNoGrabBehind)
{
    OtherClient other;
    // Only the Caps Lock variant is taken, so the plain one is grabbed before the refusal.
    ASSERT_EQ(other.grab('s', controlAlt | XCB_MOD_MASK_LOCK), 0);

    EXPECT_FALSE(GlobalShortcuts::registerShortcut("ctrl+alt+s", HotKey::Slot::showHide,
                                                   counter("showHide"), showStatus));
    EXPECT_EQ(status, QStringList{"Shortcut ctrl+alt+s is in use"});
    EXPECT_TRUE(logged.contains("global shortcut ctrl+alt+s registered: false"))
        << logged.join('\n').toStdString();
    EXPECT_FALSE(HotKey::registered(HotKey::Slot::showHide));
    // The grabs made before the refusal were undone: the other client can take them.
    EXPECT_EQ(other.grab('s', controlAlt), 0);

    SCOPED_TRACE("both slots in use are told in one message");
    ASSERT_EQ(other.grab('d', controlAlt), 0);
    status.clear();
    Settings settings;
    settings.globalShortcut = u"ctrl+alt+s"_qs;
    settings.newSheetShortcut = u"ctrl+alt+d"_qs;
    GlobalShortcuts::registerShortcuts(settings, counter("showHide"), counter("newSheet"),
                                       showStatus);
    EXPECT_EQ(status, QStringList{"Shortcut ctrl+alt+s is in use; Shortcut ctrl+alt+d is in use"});
}

TEST_F(HotKeyDesktopTest, AnUnregisteredOrReplacedShortcutIsInertAtOnce)
{
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+s"), HotKey::Slot::showHide, counter("showHide")));
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+d"), HotKey::Slot::newSheet, counter("newSheet")));
    HotKey::unregister(HotKey::Slot::showHide);
    pressThenMarker("ctrl+alt+s", "ctrl+alt+d", "newSheet");
    EXPECT_EQ(fired["showHide"], 0);
    EXPECT_EQ(OtherClient().grab('s', controlAlt), 0) << "the grab is still held";

    // A new text for the slot: the old keys are inert, the new ones work.
    ASSERT_TRUE(GlobalShortcuts::registerShortcut("ctrl+alt+k", HotKey::Slot::showHide,
                                                  counter("showHide"), showStatus));
    ASSERT_TRUE(GlobalShortcuts::registerShortcut("ctrl+alt+j", HotKey::Slot::showHide,
                                                  counter("showHide"), showStatus));
    pressThenMarker("ctrl+alt+k", "ctrl+alt+d", "newSheet");
    EXPECT_EQ(fired["showHide"], 0);
    press("ctrl+alt+j");
    EXPECT_EVENTUALLY(fired["showHide"] == 1);
    EXPECT_TRUE(status.isEmpty()) << status.join('\n').toStdString();
}

TEST_F(HotKeyDesktopTest, TheSameKeysForBothSlotsAreRefusedForTheSecond)
{
    ASSERT_TRUE(GlobalShortcuts::registerShortcut("ctrl+alt+s", HotKey::Slot::showHide,
                                                  counter("showHide"), showStatus));
    EXPECT_FALSE(GlobalShortcuts::registerShortcut("S + Alt + Ctrl", HotKey::Slot::newSheet,
                                                   counter("newSheet"), showStatus));
    EXPECT_EQ(status, QStringList{"Shortcut S + Alt + Ctrl is in use"});
    EXPECT_FALSE(HotKey::registered(HotKey::Slot::newSheet));

    press("ctrl+alt+s");
    EXPECT_EVENTUALLY(fired["showHide"] == 1);
    EXPECT_EQ(fired["newSheet"], 0);
}

TEST_F(HotKeyDesktopTest, TheTwoShortcutsSwappedInOneChangeBothWork)
{
    Settings settings;
    settings.globalShortcut = u"ctrl+alt+s"_qs;
    settings.newSheetShortcut = u"ctrl+alt+d"_qs;
    GlobalShortcuts::registerShortcuts(settings, counter("showHide"), counter("newSheet"),
                                       showStatus);
    std::swap(settings.globalShortcut, settings.newSheetShortcut);
    GlobalShortcuts::registerShortcuts(settings, counter("showHide"), counter("newSheet"),
                                       showStatus);
    EXPECT_TRUE(status.isEmpty()) << status.join('\n').toStdString();
    EXPECT_EQ(HotKey::registered(HotKey::Slot::showHide), KeyCombo::parse(u"ctrl+alt+d"_qs));
    EXPECT_EQ(HotKey::registered(HotKey::Slot::newSheet), KeyCombo::parse(u"ctrl+alt+s"_qs));
    press("ctrl+alt+d");
    EXPECT_EVENTUALLY(fired["showHide"] == 1);
    press("ctrl+alt+s");
    EXPECT_EVENTUALLY(fired["newSheet"] == 1);
}

TEST_F(HotKeyDesktopTest, BlankAndInvalidTextEmptyTheSlot)
{
    struct Row {
        const char* name;
        const char* text;
        QStringList status;
        const char* logLine;
    };
    const Row rows[] = {
        {"blank", " \t", {}, "global shortcut slot 1: none"},
        {"no key", "ctrl+alt", {"Shortcut ctrl+alt is not valid"}, nullptr},
        {"not a key", "ctrl+alt+esc", {"Shortcut ctrl+alt+esc is not valid"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(GlobalShortcuts::registerShortcut("ctrl+alt+s", HotKey::Slot::showHide,
                                                      counter("showHide"), showStatus));
        ASSERT_TRUE(logged.contains("global shortcut ctrl+alt+s registered: true"));
        ASSERT_TRUE(GlobalShortcuts::registerShortcut("ctrl+alt+d", HotKey::Slot::newSheet,
                                                      counter("newSheet"), showStatus));
        status.clear();
        logged.clear();

        EXPECT_FALSE(GlobalShortcuts::registerShortcut(row.text, HotKey::Slot::showHide,
                                                       counter("showHide"), showStatus));
        EXPECT_EQ(status, row.status);
        if (row.logLine) {
            EXPECT_EQ(logged, QStringList{row.logLine});
        }
        EXPECT_FALSE(HotKey::registered(HotKey::Slot::showHide));
        const int before = fired["showHide"];
        pressThenMarker("ctrl+alt+s", "ctrl+alt+d", "newSheet");
        EXPECT_EQ(fired["showHide"], before);
    }
}

TEST_F(HotKeyDesktopTest, AKeyboardLayoutChangeMovesTheGrabs)
{
    OtherClient display;
    run("setxkbmap", {"us"});
    const xcb_keycode_t zBefore = display.keycode('z');
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+z"), HotKey::Slot::showHide, counter("showHide")));
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+d"), HotKey::Slot::newSheet, counter("newSheet")));

    // The application hears of a new layout through events, some time after it is set; until
    // then a press finds the old key, so the keys are pressed until the shortcut answers.
    const auto pressUntilFired = [&](int count) {
        for (int attempt = 0; attempt < 25 && fired["showHide"] < count; ++attempt) {
            press("ctrl+alt+z");
            (void)QTest::qWaitFor([&] { return fired["showHide"] >= count; }, 200);
        }
        return fired["showHide"] == count;
    };

    // The German layout swaps Y and Z.
    run("setxkbmap", {"de"});
    ASSERT_NE(display.keycode('z'), zBefore);
    EXPECT_TRUE(pressUntilFired(1));
    // The key that was Z is Y now, and nobody's shortcut.
    pressThenMarker("ctrl+alt+y", "ctrl+alt+d", "newSheet");
    EXPECT_EQ(fired["showHide"], 1);

    run("setxkbmap", {"us"});
    ASSERT_EQ(display.keycode('z'), zBefore);
    EXPECT_TRUE(pressUntilFired(2));
    pressThenMarker("ctrl+alt+y", "ctrl+alt+d", "newSheet");
    EXPECT_EQ(fired["showHide"], 2);
}

TEST_F(HotKeyDesktopTest, WithTwoLayoutsEachKeyRunsTheShortcutOfItsLetterInTheLayoutInUse)
{
    OtherClient display;
    run("setxkbmap", {"us"});
    const auto backToEnglish = qScopeGuard([] { run("setxkbmap", {"us"}); });
    const xcb_keycode_t yKeyOfEnglish = display.keycode('y');
    const xcb_keycode_t zKeyOfEnglish = display.keycode('z');
    // German first, so that the application has the new map once Y's key gives Z unshifted.
    run("setxkbmap", {"-layout", "de,us"});
    ASSERT_EVENTUALLY(HotKey::unshiftedKeysym(yKeyOfEnglish) == quint32('z'));
    ASSERT_EQ(HotKey::unshiftedKeysym(zKeyOfEnglish), quint32('y'));
    // Both letters are on both keys in one layout or the other, so both slots grab both keys.
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+y"), HotKey::Slot::showHide, counter("showHide")));
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+z"), HotKey::Slot::newSheet, counter("newSheet")));

    struct Row {
        const char* name;
        xcb_keycode_t keycode;
        // XKB's layout index, in bits 13 and 14 of the state.
        quint16 layout;
        const char* slot;
    };
    const Row rows[] = {
        {"German Y", zKeyOfEnglish, 0, "showHide"},
        {"German Z", yKeyOfEnglish, 0, "newSheet"},
        {"English Y", yKeyOfEnglish, 1, "showHide"},
        {"English Z", zKeyOfEnglish, 1, "newSheet"},
    };
    // Handed over as the server sends them, the layout in the state: xdotool cannot press a key in
    // the second layout, it switches layouts to reach a letter.
    xcb_timestamp_t time = 10000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fired.clear();
        const quint16 state = controlAlt | quint16(row.layout << 13);
        deliverKey(XCB_KEY_PRESS, row.keycode, time += 100, display.root(), state);
        deliverKey(XCB_KEY_RELEASE, row.keycode, time += 10, display.root(), state);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, (std::map<std::string, int>{{row.slot, 1}}));
    }

    // Through the server's grabs, the keys pressed by their numbers in the first layout.
    SCOPED_TRACE("pressed on the keyboard, in German");
    fired.clear();
    press(QString("ctrl+alt+%1").arg(zKeyOfEnglish));
    EXPECT_EVENTUALLY(fired["showHide"] == 1);
    press(QString("ctrl+alt+%1").arg(yKeyOfEnglish));
    EXPECT_EVENTUALLY(fired["newSheet"] == 1);
    EXPECT_EQ(fired["showHide"], 1);

    SCOPED_TRACE("the keys both grabbed stay with the other once one lets go");
    HotKey::unregister(HotKey::Slot::showHide);
    press(QString("ctrl+alt+%1").arg(yKeyOfEnglish));
    EXPECT_EVENTUALLY(fired["newSheet"] == 2);
}

// In a second layout of another script (Russian) the key gives a Cyrillic letter; the shortcut
// still goes by the key there, as the desktop's own shortcuts do.
TEST_F(HotKeyDesktopTest, InALayoutOfAnotherScriptTheShortcutGoesByTheKey)
{
    OtherClient display;
    run("setxkbmap", {"-layout", "us,ru"});
    const auto backToEnglish = qScopeGuard([] { run("setxkbmap", {"us"}); });
    ASSERT_EVENTUALLY(HotKey::unshiftedKeysym(display.keycode('y')) == quint32('y'));
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+y"), HotKey::Slot::showHide, counter("showHide")));
    xcb_timestamp_t time = 20000;
    for (const quint16 layout : {0, 1}) {
        SCOPED_TRACE(layout == 0 ? "English" : "Russian");
        fired.clear();
        const quint16 state = controlAlt | quint16(layout << 13);
        deliverKey(XCB_KEY_PRESS, display.keycode('y'), time += 100, display.root(), state);
        deliverKey(XCB_KEY_RELEASE, display.keycode('y'), time += 10, display.root(), state);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, (std::map<std::string, int>{{"showHide", 1}}));
    }
}

TEST_F(HotKeyDesktopTest, AShortcutALayoutLacksComesBackWithOneThatHasIt)
{
    run("setxkbmap", {"us"});
    ASSERT_TRUE(
        HotKey::registerHotKey(combo("ctrl+alt+s"), HotKey::Slot::showHide, counter("showHide")));

    // The Russian layout has no Latin S.
    run("setxkbmap", {"ru"});
    ASSERT_EQ(OtherClient().keycode('s'), 0);
    ASSERT_EVENTUALLY(logged.contains("global shortcut ctrl+alt+s lost after a keyboard change"));
    EXPECT_EQ(HotKey::registered(HotKey::Slot::showHide), combo("ctrl+alt+s"));

    run("setxkbmap", {"us"});
    EXPECT_EVENTUALLY(logged.contains("global shortcut ctrl+alt+s back after a keyboard change"));
    press("ctrl+alt+s");
    EXPECT_EVENTUALLY(fired["showHide"] == 1);
    EXPECT_EQ(HotKey::registered(HotKey::Slot::showHide), combo("ctrl+alt+s"));
}

TEST_F(HotKeyDesktopTest, CallsWaitingForTheKeyboardRunOnceTheShortcutsKeyIsUp)
{
    // The press grabs the keyboard until its key is up, and the grab's end hands the keyboard
    // back to the window that had it: a window activated meanwhile would lose it again.
    int free = 0;
    ASSERT_TRUE(HotKey::registerHotKey(combo("ctrl+alt+s"), HotKey::Slot::showHide, [&] {
        ++fired["showHide"];
        HotKey::whenKeyboardFree([&] { ++free; });
    }));
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl+alt+s")});
    ASSERT_EVENTUALLY(fired["showHide"] == 1);
    QTest::qWait(200);
    EXPECT_EQ(free, 0) << "ran while the key was down";
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+s")});
    EXPECT_EVENTUALLY(free == 1);

    // With no shortcut's key down, at once (queued).
    HotKey::whenKeyboardFree([&] { ++free; });
    EXPECT_EQ(free, 1);
    EXPECT_EVENTUALLY(free == 2);
}

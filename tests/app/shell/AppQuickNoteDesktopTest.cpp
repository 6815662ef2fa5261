#include "AppProcessFixture.h"

#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

// The application with the quick-note shortcut Ctrl+Shift+Y, its main window closed, and another
// application in front.
class AppQuickNoteTest : public AppProcessTest {
protected:
    QProcess other;
    QString otherWindow;

    void TearDown() override
    {
        other.kill();
        other.waitForFinished();
        AppProcessTest::TearDown();
    }

    void startBehindAnotherApplication()
    {
        temp.write(QStringLiteral("support/settings.json"),
                   R"({"new_sheet_shortcut": "ctrl+shift+y", "start_at_login": false})");
        app = start();
        focusWindow(*app);
        // To the focused window through the X server, as a user's keys: sent to a window
        // instead, the Alt release never reaches the server, and Alt stays down for the keys that
        // follow.
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        ASSERT_EVENTUALLY(visible(QStringLiteral("Quendril Pad")).isEmpty());

        other.start(QStringLiteral("xmessage"), {QStringLiteral("in front")});
        otherWindow =
            // xmessage does not say its process id; its class names it.
            xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                     QStringLiteral("Xmessage")})
                .section(u'\n', 0, 0);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});
    }

    // Our windows of that title on screen.
    QString visible(const QString& name) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(app->processId()),
                        QStringLiteral("--name"), name});
    }

    static void type(const QString& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    }
};

// Another program that grabs a key on the whole display, as a screenshot tool or a media-key
// daemon does. It never reads its events: the grab lasts as long as the key is down all the same.
class KeyGrabber {
public:
    explicit KeyGrabber(xcb_keysym_t keysym)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, false, root, XCB_MOD_MASK_ANY, keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(m_connection, cookie), &std::free);
        m_grabbed = keycode != 0 && !error;
    }
    ~KeyGrabber() { xcb_disconnect(m_connection); }
    KeyGrabber(const KeyGrabber&) = delete;
    KeyGrabber& operator=(const KeyGrabber&) = delete;

    bool isGrabbed() const { return m_grabbed; }

private:
    xcb_connection_t* m_connection;
    bool m_grabbed = false;
};

} // namespace

// On a desktop of its own: the key grab and the panel's activation meet only this run's windows.
TEST_F(AppQuickNoteTest, TheQuickNoteShortcutWritesANoteOverAnotherApplication)
{
    ASSERT_NO_FATAL_FAILURE(startBehindAnotherApplication());

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+y")});
    ASSERT_EVENTUALLY(!visible(QStringLiteral("Quick Note")).isEmpty());
    QTest::qWait(300);
    type(QStringLiteral("noted"));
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
}

// A key grab takes the keyboard from the note while its key is down and gives it back when the
// key comes up; held longer than a tap, the note saw itself go inactive meanwhile.
TEST_F(AppQuickNoteTest, AKeyGrabHeldAMomentLeavesTheNoteWithTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(startBehindAnotherApplication());
    KeyGrabber grabber(0xffc6); // F9
    ASSERT_TRUE(grabber.isGrabbed());

    struct Row {
        const char* name;
        const char* keys;
    };
    // Our own shortcut again shows the same note, which keeps the keyboard.
    const Row rows[] = {{"our quick-note shortcut", "ctrl+shift+y"},
                        {"a key another program grabs", "F9"}};
    QStringList texts;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+y")});
        ASSERT_EVENTUALLY(!visible(QStringLiteral("Quick Note")).isEmpty());
        const QString note = visible(QStringLiteral("Quick Note")).section(u'\n', 0, 0);
        ASSERT_EVENTUALLY(xdotool({QStringLiteral("getactivewindow")}) == note);
        type(QStringLiteral("hello"));

        xdotool({QStringLiteral("keydown"), QString::fromLatin1(row.keys)});
        QTest::qWait(300);
        xdotool({QStringLiteral("keyup"), QString::fromLatin1(row.keys)});
        // Time for a note wrongly ending to go.
        QTest::qWait(500);
        EXPECT_EQ(visible(QStringLiteral("Quick Note")), note);
        EXPECT_EVENTUALLY_EQ(xdotool({QStringLiteral("getactivewindow")}), note);
        type(QStringLiteral("b"));

        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_EVENTUALLY(visible(QStringLiteral("Quick Note")).isEmpty());
        EXPECT_EVENTUALLY_EQ(xdotool({QStringLiteral("getactivewindow")}), otherWindow);
        texts << QStringLiteral("hellob");
        ASSERT_EVENTUALLY(sheetFiles().size() == texts.size());
    }
    QStringList written;
    for (const QString& name : sheetFiles())
        written << sheetText(name);
    EXPECT_EQ(written, texts);
}

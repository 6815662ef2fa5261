// The shortcut recorder on an X server of its own, its keys typed through xdotool in the layouts
// that put different symbols over the digits.
#include "QuendrilPad/appearance/ShortcutField.h"

#include "Eventually.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Runs an X tool of the desktop (xdotool, setxkbmap) to its end, with the event loop running
// meanwhile so that our window answers the X server.
void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void press(const QString& keys)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

class ShortcutFieldDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(probe);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); }

    // Switches the layout, then waits until Qt reads keys with it too: Z and Y swap places
    // between the US and the German layout, so a "z" typed reads as "y" until then.
    void useLayout(const QString& name)
    {
        run(QStringLiteral("setxkbmap"), {name});
        probe->setFocus();
        bool followed = false;
        for (int attempt = 0; attempt < 25 && !followed; ++attempt) {
            probe->clear();
            press(QStringLiteral("z"));
            (void)QTest::qWaitFor([&] { return !probe->text().isEmpty(); }, 1000);
            followed = probe->text() == u"z";
        }
        ASSERT_TRUE(followed) << name.toStdString();
    }

    QWidget window;
    ShortcutField* field = new ShortcutField;
    QLineEdit* probe = new QLineEdit;
};

} // namespace

TEST_F(ShortcutFieldDesktopTest, AShiftedDigitIsTheDigitOfTheKeyPressed)
{
    struct Row {
        const char* name;
        QString layout;
        QString keys;     // as xdotool takes them: keysyms of the unshifted keys
        QString recorded; // empty when refused
    };
    const Row rows[] = {
        {"us: shift 8 types *", u"us"_qs, u"ctrl+alt+shift+8"_qs, u"ctrl+alt+shift+8"_qs},
        {"us: shift 9 types (", u"us"_qs, u"ctrl+alt+shift+9"_qs, u"ctrl+alt+shift+9"_qs},
        {"us: shift on the equals key types +", u"us"_qs, u"ctrl+alt+shift+equal"_qs, u""_qs},
        {"de: shift 8 types (", u"de"_qs, u"ctrl+alt+shift+8"_qs, u"ctrl+alt+shift+8"_qs},
        {"de: shift 6 types &", u"de"_qs, u"ctrl+alt+shift+6"_qs, u"ctrl+alt+shift+6"_qs},
        {"de: shift 7 types /", u"de"_qs, u"ctrl+alt+shift+7"_qs, u"ctrl+alt+shift+7"_qs},
        {"de: shift on the plus key types *", u"de"_qs, u"ctrl+alt+shift+plus"_qs, u""_qs},
    };
    QString layout;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.layout != layout) {
            ASSERT_NO_FATAL_FAILURE(useLayout(row.layout));
            layout = row.layout;
        }
        field->setText(QString());
        // Escape clears the last row's note.
        field->beginRecording();
        press(u"Escape"_qs);
        ASSERT_EVENTUALLY(!field->note());
        field->beginRecording();
        ASSERT_TRUE(field->hasFocus());
        press(row.keys);
        ASSERT_EVENTUALLY(!field->isRecording());
        EXPECT_EQ(field->text(), row.recorded);
        EXPECT_EQ(field->note(), row.recorded.isEmpty()
                                     ? std::optional<QString>(ShortcutField::unusableKey.toString())
                                     : std::nullopt);
    }
}

/*
 * Drives the settings window of a real AppDelegate whose support and notes folders sit in a
 * temporary directory. The tests check that controls change the running application and
 * settings.json, that hand edits of the file come back to the window, and that an undecodable file
 * is ignored. They also check that recording releases both hot keys and registers the new one,
 * that the recovery key is copied with a secret hint, and that the folder button calls a fake file
 * manager over D-Bus. Each test gets a fresh application; SetUp points it at the folders through
 * environment variables before it is built.
 */
#include "QuendrilPad/appearance/SettingsWindowController.h"

#include "Eventually.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilPad/appearance/HotKey.h"
#include "QuendrilPad/appearance/ShortcutField.h"
#include "QuendrilPad/shell/AppDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

// The file manager's reveal interface, on the test's private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // The uri list of each ShowItems call, in arrival order.
    QList<QStringList> shown;

    // Registers the object and then claims the well-known name; the call is true only if both
    // succeed.
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Frees the name and path so the next test can register them again.
    ~FakeFileManager() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

public slots:
    // The slot's name and arguments form the exported D-Bus method, since all slots are exported.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

// The settings window of the real application, with a test run's folders and key file.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Declared first: support and notes are made inside it during initialisation, which follows
    // declaration order.
    TempDir temp;
    QString support = temp.mkdir(QStringLiteral("support"));
    QString notes = temp.mkdir(QStringLiteral("notes"));
    std::unique_ptr<AppDelegate> app;

    void SetUp() override
    {
        // The variables must be set before the delegate is built and launched.
        qputenv("QUENDRIL_APP_SUPPORT", support.toUtf8());
        qputenv("QUENDRIL_NOTES_FOLDER", notes.toUtf8());
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        app.reset();
        // Objects the application scheduled for deletion are removed before the variables go and
        // the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("QUENDRIL_APP_SUPPORT");
        qunsetenv("QUENDRIL_NOTES_FOLDER");
    }
    SettingsWindowController& open()
    {
        app->openSettings();
        // The controller is found as a child of the application object; a null result fails the
        // test before the reference is used.
        auto* controller = app->findChild<SettingsWindowController*>();
        EXPECT_NE(controller, nullptr);
        return *controller;
    }
    Settings written() const
    {
        QFile file(support + u"/settings.json");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // A file that does not decode gives a default record.
        return Settings::decode(file.readAll()).value_or(Settings{});
    }
    void handEdit(const QByteArray& bytes) const
    {
        temp.write(QStringLiteral("support/settings.json"), bytes);
    }
};

TEST_F(SettingsWindowTest, ControlsApplyAndWriteTheFileAndHandEditsComeBack)
{
    SettingsWindowController& window = open();
    ASSERT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.themePopUp()->currentText(), u"Paper"_qs);

    const int light = window.themePopUp()->findText(u"Light"_qs);
    ASSERT_GE(light, 0);
    window.themePopUp()->setCurrentIndex(light);
    emit window.themePopUp()->activated(light);
    EXPECT_EQ(app->themeManager().current().name, u"Light"_qs);
    EXPECT_EQ(written().theme, u"Light"_qs);

    window.lineNumbersBox()->click();
    EXPECT_TRUE(app->settings().lineNumbers);
    EXPECT_TRUE(written().lineNumbers);

    // Opening it again is the same window.
    app->openSettings();
    EXPECT_EQ(app->findChildren<SettingsWindowController*>().size(), 1);

    // The whole file is replaced, so fields it omits fall back to defaults; line numbers therefore
    // turn off again.
    handEdit(R"({"font_size": 18, "theme": "Mariana"})");
    EXPECT_EVENTUALLY(window.sizeStepper()->value() == 18);
    EXPECT_EQ(window.themePopUp()->currentText(), u"Mariana"_qs);
    EXPECT_FALSE(window.lineNumbersBox()->isChecked());

    // A file that does not decode leaves the window on the settings in force.
    handEdit(R"({"font_size": "huge")");
    // A fixed wait, since nothing is expected to change and there is no event to wait for.
    QTest::qWait(800);
    EXPECT_EQ(window.sizeStepper()->value(), 18);
    EXPECT_EQ(app->settings().fontSize, 18);
}

TEST_F(SettingsWindowTest, RecordingTakesTheShortcutInForceAndRegistersTheNewOne)
{
    SettingsWindowController& window = open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    // The show-or-hide key is registered once the application has launched.
    ASSERT_TRUE(HotKey::registered(HotKey::Slot::showHide));

    QTest::mouseClick(window.showHideField()->box(), Qt::LeftButton);
    ASSERT_TRUE(window.showHideField()->isRecording());
    // Recording releases both slots, not just the one being recorded.
    EXPECT_FALSE(HotKey::registered(HotKey::Slot::showHide));
    EXPECT_FALSE(HotKey::registered(HotKey::Slot::newSheet));

    ASSERT_EQ(QApplication::focusWidget(), window.showHideField());
    // The key goes to whatever has focus, which was just checked to be the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(window.showHideField()->isRecording());
    EXPECT_EQ(window.showHideField()->box()->text(), u"Ctrl+Alt+K"_qs);
    EXPECT_EQ(written().globalShortcut, u"ctrl+alt+k"_qs);
    const auto registered = HotKey::registered(HotKey::Slot::showHide);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->text(), u"ctrl+alt+k"_qs);
    // The other slot is registered again too.
    EXPECT_TRUE(HotKey::registered(HotKey::Slot::newSheet));
}

TEST_F(SettingsWindowTest, TheRecoveryKeyIsCopiedMarkedSecret)
{
    SettingsWindowController& window = open();
    ASSERT_TRUE(app->encryption().isOn());
    EXPECT_EQ(window.encryptionLabel()->text(),
              SettingsWindowController::throwawayKeyText.toString());

    // Something else is put on the clipboard first, so the wait below cannot pass on content
    // already there.
    QGuiApplication::clipboard()->setText(u"something else"_qs);
    window.copyKeyButton()->click();
    const QString key = app->encryption().cipher()->recoveryKey();
    EXPECT_EVENTUALLY(QGuiApplication::clipboard()->text() == key);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The hint entry marks the clipboard content as a secret for clipboard managers.
    EXPECT_EQ(data->data(u"x-kde-passwordManagerHint"_qs), QByteArray("secret"));
    EXPECT_EQ(window.encryptionLabel()->text(), SettingsWindowController::copiedText.toString());

    // The next change of settings shows where the key is again.
    window.wrapBox()->click();
    EXPECT_EQ(window.encryptionLabel()->text(),
              SettingsWindowController::throwawayKeyText.toString());
}

TEST_F(SettingsWindowTest, ShowInFileManagerSelectsTheNotesFolder)
{
    FakeFileManager fileManager;
    // The fake must hold the name before the button is clicked.
    ASSERT_TRUE(fileManager.start());
    SettingsWindowController& window = open();
    window.showFolderButton()->click();
    ASSERT_EVENTUALLY(!fileManager.shown.isEmpty());
    // A single item: the notes folder as a file URL.
    EXPECT_EQ(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(notes).toString()});
}

#include "SettingsWindowDesktopTest.moc"

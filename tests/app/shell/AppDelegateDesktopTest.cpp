/*
 * Runs the whole application inside the test process through AppDelegate, each test with fresh
 * support and notes folders named in the environment. launch() builds the delegate and finishes
 * launching, quit() goes through the same terminate calls as Quit, and TearDown frees the delegate
 * and runs deferred deletes so no window outlives its test. Tests drive it with menu actions, key
 * clicks and runAction, then check the files on disk, the status line and the tabs. WriteFault and
 * FullDisk make writes fail, which reaches the save-retry, alert and signal paths.
 */
#include "QuendrilPad/shell/AppDelegate.h"

#include "../session/TabsFixture.h"
#include "Eventually.h"
#include "FakeDesktopPortal.h"
#include "FakeLogind.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/encryption/SheetCipher.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/history/EarlierVersionsWindow.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/shell/MainMenu.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/shell/QuitAlert.h"
#include "QuendrilPad/shell/SingleInstance.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

// The application as the executable runs it, in one process with the test: a test run with its
// own application-support and notes folders on a desktop of its own.
class AppDelegateTest : public ::testing::Test {
protected:
    // Declared first, so it is made before the two folders below are created in it and destroyed
    // after every other member.
    TempDir temp;
    QString support = temp.mkdir(QStringLiteral("support"));
    QString notes = temp.mkdir(QStringLiteral("notes"));
    ScopedEnvironment environment;
    std::unique_ptr<AppDelegate> app;

    void SetUp() override
    {
        // Set before any launch, so the delegate uses these folders and not the user's.
        environment.set("QUENDRIL_APP_SUPPORT", support);
        environment.set("QUENDRIL_NOTES_FOLDER", notes);
    }
    void TearDown() override
    {
        // A static flag: left set, it would make the next test's writes fail too. It is cleared
        // before the delegate is destroyed, so the saves made then can succeed.
        WriteFault::failing = false;
        app.reset();
        // Runs the deletions queued with deleteLater, which no event loop would reach before the
        // next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each call makes a new delegate; the tests that launch more than once call quit() in between.
    AppDelegate& launch()
    {
        app = std::make_unique<AppDelegate>();
        app->applicationDidFinishLaunching();
        return *app;
    }
    // Ends the run as Quit does, without ending the test's event loop.
    void quit()
    {
        // A refusal ends quit() with a fatal failure and leaves the delegate running.
        ASSERT_TRUE(app->applicationShouldTerminate());
        app->applicationWillTerminate();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString status() const { return app->windowController()->statusLine().message(); }
    // Only .txt files count as sheets, sorted by name.
    QStringList sheetFiles() const
    {
        return QDir(notes).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    }
    // The front tab's view gets the focus first, and the keys are sent to it.
    void type(const QString& text)
    {
        QWidget* view = app->tabs()->activeEditor()->textView();
        view->setFocus();
        QTest::keyClicks(view, text);
    }
    void writeSettings(const QByteArray& bytes) const
    {
        temp.write(QStringLiteral("support/settings.json"), bytes);
    }
    // A sheet sealed with a key that is not in this run's key file: the sheets stay locked.
    void lockTheSheets()
    {
        // The prefix and box together are the bytes of a sealed sheet file, and the date name
        // makes it look like any sheet of the folder.
        const SheetCipher other(*SheetCipher::makeKey());
        const auto parts = other.encryptedParts(u"secret");
        ASSERT_TRUE(parts);
        temp.write(QStringLiteral("notes/2024-01-02 10.00.00.txt"), parts->prefix + parts->box);
    }
    // Launches on a folder that refuses every write and types `text`, which waits in the retry.
    void launchTypingIntoAnUnwritableFolder(const QString& text)
    {
        launch();
        // The store's system calls are swapped after the launch wrote normally, and failing is set
        // only then, so only what is typed next fails.
        app->store()->setSystemCalls(WriteFault::calls());
        WriteFault::failing = true;
        type(text);
        // Waits until the tabs report they are retrying, the state the quit and signal tests start
        // from.
        ASSERT_EVENTUALLY(app->tabs()->isRetryingSaves());
    }
};

TEST_F(AppDelegateTest, FirstLaunchMakesOneEmptySheetAndTypingWritesItOnce)
{
    launch();
    ASSERT_EQ(app->tabs()->tabs().size(), 1);
    EXPECT_TRUE(app->tabs()->activeDocument()->isEmpty());
    EXPECT_EQ(status(), QString());
    EXPECT_TRUE(app->windowController()->window()->isVisible());
    EXPECT_TRUE(sheetFiles().isEmpty());

    type(QStringLiteral("first words"));
    // The save comes after a delay, so the file appears a while after typing; the 700 ms wait that
    // follows shows no second file is made for the same sheet.
    ASSERT_EVENTUALLY(sheetFiles().size() == 1);
    QTest::qWait(700);
    ASSERT_EQ(sheetFiles().size(), 1);
    // The test run's throwaway key seals the sheet; the store opens it.
    const auto text = app->store()->read(notes + u'/' + sheetFiles().first());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, QStringLiteral("first words"));
}

TEST_F(AppDelegateTest, RestartRestoresTabsOrderPinsCaretsAndFrame)
{
    launch();
    type(QStringLiteral("one"));
    app->windowController()->newSheet();
    type(QStringLiteral("two lines"));
    app->windowController()->newSheet();
    type(QStringLiteral("three"));
    // Pins the third tab, which moves it to the front.
    app->tabs()->togglePin(2);
    // Pinned tabs go first: three, one, two; "one" is in front.
    app->tabs()->select(1);
    app->tabs()->activeEditor()->textView()->setCursorPosition(0, 2);
    app->windowController()->window()->setGeometry(120, 110, 700, 500);
    // Lets the window take the new geometry before it is read back.
    QCoreApplication::processEvents();
    const QRect frame = app->windowController()->window()->geometry();
    quit();

    launch();
    const auto& tabs = app->tabs()->tabs();
    ASSERT_EQ(tabs.size(), 3);
    QStringList texts;
    for (const auto& tab : tabs)
        texts << tab->document().text();
    // Pinned tabs go first.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("three"), QStringLiteral("one"),
                                  QStringLiteral("two lines")}));
    EXPECT_TRUE(tabs[0]->isPinned());
    EXPECT_EQ(app->tabs()->activeIndex(), 1);
    EXPECT_EQ(app->tabs()->activeEditor()->textView()->SendScintilla(
                  QsciScintillaBase::SCI_GETCURRENTPOS),
              2);
    EXPECT_EQ(app->windowController()->window()->geometry().size(), frame.size());
}

TEST_F(AppDelegateTest, TabsOfSheetsWhoseNamesAreNotUTF8ComeBackAtLaunch)
{
    // A lone 0xE9 byte is not valid UTF-8, so this name exists only as bytes; writeNamed writes it
    // raw and FilePath::fromBytes gives the path the state file holds.
    temp.writeNamed("notes/caf\xE9.txt", "au lait");
    temp.writeNamed("notes/plain.txt", "plain");
    AppState state;
    state.tabs = {
        TabState{.path = notes + QStringLiteral("/plain.txt")},
        TabState{.path = notes + u'/' + FilePath::fromBytes("caf\xE9.txt"), .pinned = true}};
    state.activeIndex = 1;
    ASSERT_TRUE(state.save(support + QStringLiteral("/state.json")));

    launch();
    const auto& tabs = app->tabs()->tabs();
    QStringList texts;
    for (const auto& tab : tabs)
        texts << tab->document().text();
    // The pinned tab comes first though the state listed it second, and activeIndex 1 now reads 0
    // because the front tab moved with it.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("au lait"), QStringLiteral("plain")}));
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_TRUE(tabs[0]->isPinned());
    EXPECT_EQ(app->tabs()->activeIndex(), 0);
}

TEST_F(AppDelegateTest, BrokenSettingsGiveTheLaunchMessageAndStayAsTheyAre)
{
    const QByteArray broken = "{\"font_size\": 14,";
    writeSettings(broken);
    launch();
    // A file that does not parse leaves the defaults in force and shows the launch message.
    EXPECT_EQ(status(), AppDelegate::settingsNotValidAtLaunch);
    EXPECT_EQ(app->settings(), Settings{});
    // After 400 ms the file still holds the broken bytes: the launch did not rewrite it.
    QTest::qWait(400);
    EXPECT_EQ(temp.read(QStringLiteral("support/settings.json")), broken);
}

TEST_F(AppDelegateTest, HandEditsApplyAtOnceAndTheSameBytesShowNothing)
{
    writeSettings("{\"font_size\": 14}");
    launch();
    EXPECT_EQ(app->settings().fontSize, 14);
    EXPECT_EQ(status(), QString());

    // The watcher sees the new bytes and applies them to the delegate and to the tabs alike.
    writeSettings("{\"font_size\": 20, \"line_numbers\": true}");
    EXPECT_EVENTUALLY_EQ(status(), AppDelegate::settingsApplied);
    EXPECT_EQ(app->settings().fontSize, 20);
    EXPECT_EQ(app->tabs()->settings().fontSize, 20);
    EXPECT_TRUE(app->tabs()->settings().lineNumbers);

    // A broken edit keeps the last good settings in force.
    writeSettings("{\"font_size\": 20,");
    EXPECT_EVENTUALLY_EQ(status(), AppDelegate::settingsNotValid);
    EXPECT_EQ(app->settings().fontSize, 20);

    writeSettings("{\"font_size\": 20, \"line_numbers\": true}");
    EXPECT_EVENTUALLY_EQ(status(), AppDelegate::settingsApplied);
    // With the marker showing, bytes equal to those already applied must leave it there: the same
    // bytes show nothing.
    app->windowController()->statusLine().show(QStringLiteral("marker"));
    writeSettings("{\"font_size\": 20, \"line_numbers\": true}");
    QTest::qWait(800);
    EXPECT_EQ(status(), QStringLiteral("marker"));
}

TEST_F(AppDelegateTest, MenuChangesWriteTheFileWithoutSayingSettingsApplied)
{
    launch();
    // The marker shows whether anything later replaces the status.
    app->windowController()->statusLine().show(QStringLiteral("marker"));
    app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
    app->mainMenu()->action(QStringLiteral("biggerText"))->trigger();
    // Each menu change writes settings.json at once, as the read right after shows.
    const auto written = Settings::decode(temp.read(QStringLiteral("support/settings.json")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->wordWrap, !Settings{}.wordWrap);
    EXPECT_EQ(written->fontSize, Settings{}.fontSize + 1);
    EXPECT_EQ(app->tabs()->settings().fontSize, Settings{}.fontSize + 1);
    // By now the watcher has seen the delegate's own write, which must not show settingsApplied.
    QTest::qWait(800);
    EXPECT_EQ(status(), QStringLiteral("marker"));
    // validate() refreshes the check marks from the settings in force.
    app->mainMenu()->validate();
    EXPECT_EQ(app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->isChecked(),
              written->wordWrap);
}

// A menu change right after an edit by hand, before the watcher reports it (or with no watcher
// at all): the file keeps the edit and gains the change.
TEST_F(AppDelegateTest, AMenuChangeBuildsOnAHandEditNotReportedYet)
{
    launch();
    // Written by hand with no wait, so the watcher has not reported it when the menu change comes.
    writeSettings("{\"theme\": \"Mariana\", \"font_size\": 20}");
    app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
    const auto written = Settings::decode(temp.read(QStringLiteral("support/settings.json")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->theme, QStringLiteral("Mariana"));
    EXPECT_EQ(written->fontSize, 20);
    EXPECT_EQ(written->wordWrap, !Settings{}.wordWrap);
    // The settings in force equal the file: the hand edit and the menu change together.
    EXPECT_EQ(app->settings(), *written);
}

// A file that does not decode is an edit still being made: a change from the menu applies for
// now and leaves the user's bytes alone, whether the watcher saw them already or not.
TEST_F(AppDelegateTest, AMenuChangeNeverWritesOverASettingsFileThatIsNotValid)
{
    // One pass with the broken file only on disk, one after the watcher has shown it as not valid.
    for (const bool seen : {false, true}) {
        SCOPED_TRACE(seen ? "seen by the watcher" : "not seen yet");
        // The previous pass left its broken file, so each pass starts with none.
        QFile::remove(support + u"/settings.json");
        launch();
        const QByteArray broken = "{\"theme\": \"Mariana\", \"font_size\": 20";
        writeSettings(broken);
        if (seen) {
            // The status text here is the message the watcher shows for a file that does not
            // decode.
            ASSERT_TRUE(QTest::qWaitFor([&] { return status() == u"Settings file is not valid"; }));
        }
        const bool wrapped = app->settings().wordWrap;
        app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
        EXPECT_EQ(app->settings().wordWrap, !wrapped) << "the change is in force";
        EXPECT_EQ(status(), QStringLiteral("Settings file is not valid"));
        QTest::qWait(300);
        EXPECT_EQ(temp.read(QStringLiteral("support/settings.json")), broken);
        quit();
    }
}

// The settings folder's disk full for the moment: no file grows past a few bytes.
struct FullDisk {
    // Lowers the process's file size limit to 16 bytes, so any write past that fails. SIGXFSZ,
    // which the kernel sends for such a write, is ignored, so the write fails with an error
    // instead of ending the process. The destructor restores the limit and the old handler.
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

TEST_F(AppDelegateTest, ChangesWhoseWriteFailedStayInForceTogether)
{
    // Three bytes, under the 16-byte limit.
    writeSettings("{}\n");
    launch();
    const bool numbers = app->settings().lineNumbers;
    const bool wrapped = app->settings().wordWrap;
    {
        // Inside this scope both toggles fail to write, and both must stay in force.
        const FullDisk full;
        app->mainMenu()->action(QStringLiteral("toggleLineNumbers"))->trigger();
        app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
    }
    EXPECT_EQ(temp.read(QStringLiteral("support/settings.json")), "{}\n");
    EXPECT_EQ(app->settings().lineNumbers, !numbers) << "not undone by the file it could not write";
    EXPECT_EQ(app->settings().wordWrap, !wrapped);
    // Once the disk has room, the next change writes them all.
    app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
    // Two word wrap toggles cancel out, so what is written is line numbers and word wrap as the
    // failed pair left them.
    app->mainMenu()->action(QStringLiteral("toggleWordWrap"))->trigger();
    const auto written = Settings::decode(temp.read(QStringLiteral("support/settings.json")));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->lineNumbers, !numbers);
    EXPECT_EQ(written->wordWrap, !wrapped);
}

TEST_F(AppDelegateTest, TheThemeMenuListsThemesAndChecksTheCurrentOne)
{
    // A theme file that does not parse is reported at launch by its file name.
    temp.write(QStringLiteral("support/Themes/Broken.json"), "{");
    Theme salty = BuiltInThemes::mariana();
    // Named unlike its file, so the menu is seen to list themes by the names inside them.
    salty.name = QStringLiteral("Salt & Pepper");
    temp.write(QStringLiteral("support/Themes/Salt.json"), salty.encodedPretty());
    launch();
    EXPECT_EQ(status(), QStringLiteral("Theme file not valid: Broken.json"));
    QMenu* menu = app->mainMenu()->themeMenu();
    app->mainMenu()->fillThemeMenu(MainMenu::ReportBroken::no);
    QStringList shown;
    for (QAction* item : menu->actions())
        shown << item->iconText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Salt & Pepper"))) << shown.join(u'|').toStdString();
    ASSERT_GE(menu->actions().size(), 2);
    QAction* second = menu->actions()[1];
    // The entry's data is the theme name as the settings hold it.
    second->trigger();
    EXPECT_EQ(app->settings().theme, second->data().toString());
    app->mainMenu()->fillThemeMenu(MainMenu::ReportBroken::no);
    int checked = 0;
    for (QAction* item : menu->actions())
        checked += item->isChecked();
    // Exactly one entry is checked after refilling, and it is the one chosen.
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
}

TEST_F(AppDelegateTest, QuitWithAnUnwritableFolderAsksAndDontQuitKeepsTheText)
{
    ASSERT_NO_FATAL_FAILURE(
        launchTypingIntoAnUnwritableFolder(QStringLiteral("cannot be written")));

    QString alertText;
    // The alert is modal and waits inside applicationShouldTerminate, so a timer set before the
    // call finds it and answers it; the default button keeps the application running, as the false
    // result shows.
    QTimer::singleShot(100, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        alertText = alert->text();
        alert->defaultButton()->click();
    });
    EXPECT_FALSE(app->applicationShouldTerminate());
    EXPECT_EQ(alertText, QuitAlert::message);
    EXPECT_EQ(app->tabs()->activeDocument()->text(), QStringLiteral("cannot be written"));
    EXPECT_TRUE(app->tabs()->isRetryingSaves());

    // The disk comes back: the retry writes the text.
    WriteFault::failing = false;
    // Once the fault clears, the retry writes the text.
    ASSERT_EVENTUALLY_WITHIN(!sheetFiles().isEmpty(), 7000);

    // With nothing left unsaved an alert may not come at all; the timer answers one only if it
    // does.
    QTimer::singleShot(100, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (alert)
            alert->defaultButton()->click();
    });
    EXPECT_TRUE(app->applicationShouldTerminate());
}

TEST_F(AppDelegateTest, ASignalAgainQuitsOnlyIfItComesAWhileAfterTheRefusalDuringOneFailure)
{
    ASSERT_NO_FATAL_FAILURE(launchTypingIntoAnUnwritableFolder(QStringLiteral("kept")));
    // A logout's pair, from one sender at once: one request, refused.
    app->quitFromSignal(SIGTERM);
    app->quitFromSignal(SIGHUP);
    // The first request is refused while the save is failing.
    EXPECT_FALSE(app->hasTerminated());

    // The disk comes back, then fails again later: that is a new failure, and a refusal of the
    // old one does not make its first signal quit.
    WriteFault::failing = false;
    ASSERT_EVENTUALLY_WITHIN(!app->tabs()->isRetryingSaves(), 7000);
    WriteFault::failing = true;
    type(QStringLiteral(" more"));
    ASSERT_EVENTUALLY(app->tabs()->isRetryingSaves());
    app->quitFromSignal(SIGTERM);
    // The first signal of the new failure is refused too, though an old failure was refused
    // before.
    EXPECT_FALSE(app->hasTerminated());

    // Asked again a while later: the process goes, as it was asked twice.
    QTest::qWait(2100);
    // 2100 ms after the refusal of this failure.
    app->quitFromSignal(SIGTERM);
    EXPECT_TRUE(app->hasTerminated());
}

TEST_F(AppDelegateTest, AnEditThatComesAfterTheQuitsLastSavesIsSavedToo)
{
    launch();
    type(QStringLiteral("saved"));
    // A signal quit does the last saves at once and marks the delegate terminated.
    app->quitFromSignal(SIGTERM);
    ASSERT_TRUE(app->hasTerminated());
    // Still in the same pass of the event loop: a key queued behind the signal.
    app->tabs()->activeEditor()->textView()->insertPlain(QStringLiteral(" late"));
    // The store outlives the delegate through this shared pointer, so the file can be read after.
    const std::shared_ptr<SheetStore> store = app->store();
    // Destroying the delegate saves the late edit.
    app.reset();
    ASSERT_EQ(sheetFiles().size(), 1);
    const auto text = store->read(notes + u'/' + sheetFiles().first());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, QStringLiteral("saved late"));
}

TEST_F(AppDelegateTest, QuitAnywayQuits)
{
    ASSERT_NO_FATAL_FAILURE(launchTypingIntoAnUnwritableFolder(QStringLiteral("lost")));
    QTimer::singleShot(100, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        // Picked by its text; the default button would keep the application running.
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == QuitAlert::quitAnyway)
                button->click();
        }
    });
    EXPECT_TRUE(app->applicationShouldTerminate());
}

TEST_F(AppDelegateTest, AQuitAskedAgainWhileTheAlertIsOpenLeavesTheAnswerToIt)
{
    ASSERT_NO_FATAL_FAILURE(launchTypingIntoAnUnwritableFolder(QStringLiteral("lost")));
    bool secondAnswer = true;
    QPointer<QMessageBox> first;
    // Runs while the first alert waits inside the applicationShouldTerminate below.
    QTimer::singleShot(100, [&] {
        first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(first, nullptr);
        // A second alert would wait for an answer inside this call: give it one, so that the
        // test fails instead of hanging.
        QTimer::singleShot(1000, [&] {
            auto* second = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (second && second != first)
                second->defaultButton()->click();
        });
        // The tray's Quit or a logout while the alert waits.
        secondAnswer = app->applicationShouldTerminate();
        // The first alert is still the modal one: the second request opened none of its own.
        ASSERT_EQ(QApplication::activeModalWidget(), first);
        for (QAbstractButton* button : first->buttons()) {
            if (button->text() == QuitAlert::quitAnyway)
                button->click();
        }
    });
    EXPECT_TRUE(app->applicationShouldTerminate());
    // The second request answered no at once and left the decision to the first alert.
    EXPECT_FALSE(secondAnswer);
}

// Text piped to `--new` while this launch still waits for the keyring reaches a tab once the
// window is up, as does the request to show the window.
TEST_F(AppDelegateTest, WhatAnotherLaunchAsksBeforeTheWindowIsUpIsDoneOnceItIs)
{
    // The delegate exists but has not finished launching, as while the keyring is still being
    // asked.
    app = std::make_unique<AppDelegate>();
    // The parameters are the text and whether it goes to the quick note, as the tests below use
    // them.
    app->runAction(QStringLiteral("new-text"), {QStringLiteral("piped in early"), false}, {});
    app->reopen({});
    app->applicationDidFinishLaunching();
    // Two tabs: the empty first-launch sheet and the piped text, which is in front.
    ASSERT_EQ(app->tabs()->tabs().size(), 2);
    EXPECT_EQ(app->tabs()->activeDocument()->text(), QStringLiteral("piped in early"));
    EXPECT_TRUE(app->windowController()->window()->isVisible());
}

// Its sender has already reported it opened: a launch that ends with the sheets locked still
// shows it, where the user can copy it out, rather than dropping it.
TEST_F(AppDelegateTest, TextPipedInBeforeALaunchThatEndsLockedIsKeptWhereTheUserSeesIt)
{
    for (const bool toQuickNote : {false, true}) {
        SCOPED_TRACE(toQuickNote ? "to the quick note" : "to a new tab");
        // Each pass writes the locked sheet under the same name.
        lockTheSheets();
        app = std::make_unique<AppDelegate>();
        // Accepted even though launching has not finished.
        EXPECT_TRUE(app->runAction(QStringLiteral("new-text"),
                                   {QStringLiteral("piped while the keyring asked"), toQuickNote},
                                   {}));
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(app->store()->encryption().isLocked());
        // When the quick note has no tab, the text is looked for in the front tab.
        const SheetDocument* document = toQuickNote && app->quickNote()->tab()
                                            ? &app->quickNote()->tab()->document()
                                            : app->tabs()->activeDocument();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->text(), QStringLiteral("piped while the keyring asked"));
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Text piped to `--new` once a quit is under way would land in a tab that may never be saved: the
// alert's answer may be to quit with it unsaved, and after the last saves nothing saves it. The
// instance refuses it, and the sender writes the sheet itself instead of saying it opened a tab.
TEST_F(AppDelegateTest, TextPipedInOnceQuittingHasBegunIsWrittenByItsSender)
{
    const QString runtime = temp.mkdir(QStringLiteral("run"));
    // The runtime folder is owner-only, and XDG_RUNTIME_DIR points there so the claim below and
    // the sender's launch use the same folder.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner));
    environment.set("XDG_RUNTIME_DIR", runtime);
    SingleInstance instance;
    ASSERT_TRUE(instance.claim());
    // Forwards each action the sender sends to the delegate, turning its bool into the instance's
    // answer.
    instance.onAction = [this](const QString& name, const QVariantList& parameters,
                               const QVariantMap& data) {
        return app->runAction(name, parameters, data) ? SingleInstance::Answer::taken
                                                      : SingleInstance::Answer::refused;
    };
    ASSERT_NO_FATAL_FAILURE(launchTypingIntoAnUnwritableFolder(QStringLiteral("typed")));
    const qsizetype tabs = app->tabs()->tabs().size();

    // The sender waits for this instance's answer, which this event loop gives.
    const auto expectWrittenBySender = [&](const QString& text) {
        QProcess sender;
        sender.start(QStringLiteral(QUENDRIL_PAD_EXE), {QStringLiteral("--new")});
        ASSERT_TRUE(sender.waitForStarted(10000));
        sender.write(text.toUtf8());
        sender.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(sender.exitCode(), 0);
        const QByteArray printed = sender.readAllStandardOutput().trimmed();
        // The printed path is bytes, made into a path with FilePath::fromBytes so a name that is
        // not UTF-8 survives.
        const auto written = app->store()->read(FilePath::fromBytes(printed));
        ASSERT_TRUE(written) << "printed: " << printed.toStdString();
        EXPECT_EQ(written->text, text);
        EXPECT_EQ(app->tabs()->tabs().size(), tabs);
    };

    QTimer::singleShot(100, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        {
            SCOPED_TRACE("while the quit's alert is open");
            expectWrittenBySender(QStringLiteral("piped while the alert asks"));
        }
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == QuitAlert::quitAnyway)
                button->click();
        }
    });
    // The timer's lambda runs inside this call while the alert waits.
    ASSERT_TRUE(app->applicationShouldTerminate());
    // The last saves happen here; the second sender comes after them.
    app->applicationWillTerminate();
    SCOPED_TRACE("after the last saves");
    expectWrittenBySender(QStringLiteral("piped after the last saves"));
}

// The desktop's shortcut for the quick note runs `--quick-note`, a launch with startup feedback:
// its id goes on the panel, which ends the busy cursor and lets the panel take the focus.
TEST_F(AppDelegateTest, AQuickNoteAskedForByAnotherLaunchCarriesItsStartupId)
{
    launch();
    // The startup id travels in the action's data map under the key ActivationToken uses.
    app->runAction(QStringLiteral("quick-note"), {},
                   {{QStringLiteral("desktop-startup-id"), QStringLiteral("quick_TIME7")}});
    ASSERT_TRUE(app->quickNote()->isOpen());
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(app->quickNote()->panel().winId()),
                 QStringLiteral("_NET_STARTUP_ID")});
    ASSERT_TRUE(xprop.waitForFinished());
    // xprop prints the property's type and quoted value; the exact line checks both.
    EXPECT_EQ(xprop.readAllStandardOutput().trimmed(),
              QByteArray("_NET_STARTUP_ID(UTF8_STRING) = \"quick_TIME7\""));
}

TEST_F(AppDelegateTest, OpeningTheQuickNotesSheetFromSearchMovesTheNoteIntoTheWindow)
{
    launch();
    app->runAction(QStringLiteral("quick-note"), {}, {});
    ASSERT_TRUE(app->quickNote()->isOpen());
    QWidget* note = app->quickNote()->tab()->editor().textView();
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("call the zebra keeper"));
    // Waits for the note's sheet to be saved, so the search can find it.
    ASSERT_EVENTUALLY(sheetFiles().size() == 1);

    app->windowController()->searchSheets();
    QTest::keyClicks(app->searchPanel()->field(), QStringLiteral("zebra"));
    ASSERT_EVENTUALLY(app->searchPanel()->table()->model()->rowCount() == 1);
    // Return opens the single result.
    QTest::keyClick(app->searchPanel()->field(), Qt::Key_Return);

    EXPECT_FALSE(app->quickNote()->isOpen());
    EXPECT_FALSE(app->quickNote()->panel().isVisible());
    QStringList open;
    for (const auto& tab : app->tabs()->tabs())
        open.append(tab->editor().storage());
    EXPECT_EQ(open.count(QStringLiteral("call the zebra keeper")), 1) << "one editor per sheet";
    const TextViewEditor* front = app->tabs()->activeEditor();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->textView(), note) << "the note's own editor, with its undo history";
    // 9 to 14 covers "zebra" in "call the zebra keeper": "call the " is nine characters.
    EXPECT_EQ(front->textView()->selectedRange(), (TextRange{9, 14}));
    quit();
}

// The single-instance claim goes at quit once the text and the state are on disk: a launch from
// then on starts an instance of its own, which must find both.
TEST_F(AppDelegateTest, QuittingGivesWayToTheNextLaunchOnceTextAndStateAreSaved)
{
    launch();
    type(QStringLiteral("last words"));
    int calls = 0;
    bool savedByThen = false;
    // Called when the single-instance claim is given up; it records whether both files are on disk
    // by then.
    app->onSavedForQuit = [&] {
        ++calls;
        savedByThen = sheetFiles().size() == 1 &&
                      QFileInfo::exists(support + QStringLiteral("/state.json"));
    };
    quit();
    // Called exactly once for one quit.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(savedByThen);
}

TEST_F(AppDelegateTest, WhileLockedStateJsonIsNeverWritten)
{
    lockTheSheets();
    launch();
    ASSERT_TRUE(app->encryption().isLocked());
    ASSERT_TRUE(app->keyProblem());
    EXPECT_EQ(status(), *app->keyProblem());
    // Each of these writes the state when the sheets are open; none may while locked.
    app->saveState();
    app->applicationDidResignActive();
    quit();
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/state.json")));
}

TEST_F(AppDelegateTest, TextPipedInWhileTheSheetsAreLockedIsRefused)
{
    lockTheSheets();
    launch();
    ASSERT_TRUE(app->store()->encryption().isLocked());
    const qsizetype tabs = app->tabs()->tabs().size();
    for (const bool toQuickNote : {false, true}) {
        SCOPED_TRACE(toQuickNote ? "to the quick note" : "to a new tab");
        // Refused in both forms, with nothing opened.
        EXPECT_FALSE(app->runAction(QStringLiteral("new-text"),
                                    {QStringLiteral("piped while locked"), toQuickNote}, {}));
    }
    EXPECT_EQ(app->tabs()->tabs().size(), tabs);
    EXPECT_FALSE(app->quickNote()->isOpen());
}

TEST_F(AppDelegateTest, WhileLockedTheSaveFailureSaysWhy)
{
    lockTheSheets();
    launch();
    ASSERT_TRUE(app->keyProblem());
    type(QStringLiteral("unsaved"));
    ASSERT_EVENTUALLY(app->tabs()->isRetryingSaves());
    // The save failure message, one space, then the key problem.
    EXPECT_EQ(status(), MainWindowController::saveFailureMessage + u' ' + *app->keyProblem());
}

TEST_F(AppDelegateTest, BroughtBackWithAPanelOpenTheKeysGoToThePanel)
{
    struct Row {
        const char* name;
        // The controller method that opens the panel; field finds that panel's text field.
        void (MainWindowController::*open)();
        QLineEdit* (*field)(AppDelegate&);
        // The search text comes back selected, to be typed over.
        QString fieldAfterTyping;
    };
    const Row rows[] = {
        {"search panel", &MainWindowController::searchSheets,
         [](AppDelegate& app) { return app.searchPanel()->field(); }, QStringLiteral("xyz")},
        {"go-to-line panel", &MainWindowController::goToLine,
         [](AppDelegate& app) { return app.windowController()->goToLinePanel().field(); },
         QStringLiteral("42xyz")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A launch each: the test desktop does not activate a window brought back a second
        // time without a user's action.
        launch();
        type(QStringLiteral("kept"));
        const QString sheet = app->tabs()->activeEditor()->storage();
        (app->windowController()->*row.open)();
        QLineEdit* field = row.field(*app);
        // For example 42 then xyz gives xyz in the search field and 42xyz in the go-to-line field.
        field->setText(QStringLiteral("42"));
        app->hide();
        app->bringToFront();
        ASSERT_EVENTUALLY(app->windowController()->window()->isActiveWindow());
        EXPECT_EVENTUALLY(QApplication::focusWidget() == field);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
        // The sheet's storage is unchanged, so none of the keys reached the editor.
        EXPECT_EQ(app->tabs()->activeEditor()->storage(), sheet);
        EXPECT_EQ(field->text(), row.fieldAfterTyping);
        quit();
    }
}

TEST_F(AppDelegateTest, ClosingTheWindowHidesItAndTheApplicationGoesOn)
{
    launch();
    type(QStringLiteral("kept"));
    QWidget* window = app->windowController()->window();
    // close() returns false: the close is refused and the window only hidden.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The typed text is on disk by the time the window is hidden.
    EXPECT_EQ(sheetFiles().size(), 1);
    app->bringToFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EVENTUALLY(QApplication::focusWidget() == app->tabs()->activeEditor()->textView());
}

// state.json names the files to open; a path in it that is no sheet's (hand-edited, or another
// program's doing) must not make us read, write or seal that file. The notes folder's sheets are
// sealed once the load is done; a tab kept from the folder before is left as it is until edited.
TEST_F(AppDelegateTest, TheLastRunsTabsOpenOnlySheetsAndOnlyTheNotesFoldersAreSealed)
{
    const SheetCipher key(*SheetCipher::makeKey());
    // A key of this run's own in the key file, so encryption is on and the store can seal.
    temp.write(QStringLiteral("support/dev-sheet-key.txt"), key.recoveryKey().toUtf8());
    const QString ours = temp.write(QStringLiteral("notes/2024-01-02 10.00.00.txt"), "ours");
    const QString before =
        temp.write(QStringLiteral("old notes/2024-01-01 09.00.00.txt"), "from the folder before");
    const QString profile = temp.write(QStringLiteral("outside/.profile"), "export A=1");
    temp.write(QStringLiteral("outside/relative.txt"), "relative");
    QJsonArray tabs;
    // Four tabs: a sheet of the notes folder, a file outside any notes folder, a relative path,
    // and a sheet of another folder.
    for (const QString& path : {ours, profile, QStringLiteral("outside/relative.txt"), before})
        tabs.append(QJsonObject{{"caret", 0}, {"scrollY", 0}, {"path", path}});
    temp.write(QStringLiteral("support/state.json"),
               QJsonDocument(QJsonObject{{"tabs", tabs}, {"activeIndex", 0}}).toJson());

    const QString workingFolder = QDir::currentPath();
    // The working folder is the temp folder during the launch, so the relative path would reach
    // the real file there if it were opened.
    QDir::setCurrent(temp.path());
    bool sealed = false;
    app = std::make_unique<AppDelegate>();
    // Set before launching, so the sealing that starts at launch is not missed.
    app->onPlainSheetsEncrypted = [&] { sealed = true; };
    app->applicationDidFinishLaunching();
    QDir::setCurrent(workingFolder);
    ASSERT_TRUE(app->store()->encryption().isOn());
    QStringList opened;
    for (const auto& tab : app->tabs()->tabs())
        opened << (tab->document().file() ? tab->document().file()->url : QString());
    // Only the two sheets open; the profile and the relative path are dropped.
    EXPECT_EQ(opened, (QStringList{ours, before}));

    ASSERT_EVENTUALLY(sealed);
    EXPECT_TRUE(app->store()->isEncryptedFile(ours));
    // The other folder's sheet stays plain, as it has not been edited.
    EXPECT_EQ(temp.read(QStringLiteral("old notes/2024-01-01 09.00.00.txt")),
              "from the folder before");
    EXPECT_EQ(temp.read(QStringLiteral("outside/.profile")), "export A=1");
    EXPECT_EQ(temp.read(QStringLiteral("outside/relative.txt")), "relative");
}

// Without QUENDRIL_NOTES_FOLDER the settings name the folder (in the throwaway home); the run
// cannot write, but it indexes and searches.
TEST(AppDelegateNotesFolder, AChangedNotesFolderIsIndexedInsteadOfTheOldOne)
{
    TempDir temp;
    const QString home = temp.path();
    temp.write(QStringLiteral("Alpha/2024-01-01 09.00.00.txt"), "aardvark in alpha");
    temp.write(QStringLiteral("Beta/2024-01-02 09.00.00.txt"), "bumblebee in beta");
    // The ~ in notes_folder stands for HOME, which is the temp folder here.
    temp.write(QStringLiteral("support/settings.json"), "{\"notes_folder\": \"~/Alpha\"}");
    ScopedEnvironment environment;
    environment.set("HOME", home);
    environment.set("QUENDRIL_APP_SUPPORT", temp.filePath(QStringLiteral("support")));
    // Unset, so the settings choose the folder.
    environment.set("QUENDRIL_NOTES_FOLDER", std::nullopt);
    {
        AppDelegate app;
        app.applicationDidFinishLaunching();
        const auto found = [&](const char* word) {
            return !app.index()->search(SearchQuery(QString::fromLatin1(word)), 10).isEmpty();
        };
        ASSERT_EVENTUALLY(found("aardvark"));
        // Changing the setting drops the old folder's sheets from the index and adds the new
        // folder's.
        temp.write(QStringLiteral("support/settings.json"), "{\"notes_folder\": \"~/Beta\"}");
        EXPECT_EVENTUALLY(found("bumblebee"));
        EXPECT_FALSE(found("aardvark"));
        EXPECT_EQ(app.notesFolder(), temp.filePath(QStringLiteral("Beta")));
    }
}

// As in any Linux application, the Edit menu offers only what can be done, in the editor and in
// a text field with the keyboard alike.
TEST_F(AppDelegateTest, TheEditMenuOffersOnlyWhatCanBeDone)
{
    launch();
    const QStringList names{u"undo"_qs, u"redo"_qs, u"cut"_qs, u"copy"_qs};
    QAction* undo = app->mainMenu()->action(names.first());
    ASSERT_TRUE(undo);
    auto* menu = qobject_cast<QMenu*>(undo->parent());
    ASSERT_TRUE(menu);
    const auto offered = [&] {
        // The menu sets its items' enabled state when about to show, so the signal is emitted by
        // hand before each reading.
        emit menu->aboutToShow();
        QStringList enabled;
        for (const QString& name : names) {
            if (app->mainMenu()->action(name)->isEnabled())
                enabled << name;
        }
        return enabled;
    };
    QuendrilTextView* view = app->tabs()->activeEditor()->textView();
    EXPECT_EQ(offered(), QStringList{}) << "a new empty sheet";
    type(QStringLiteral("abc"));
    EXPECT_EQ(offered(), QStringList{u"undo"_qs});
    // A selection of 0 to 2 turns cut and copy on.
    view->setSelectedRange({0, 2});
    EXPECT_EQ(offered(), (QStringList{u"undo"_qs, u"cut"_qs, u"copy"_qs}));
    // Caret at 3 with nothing selected before the undo, so only redo remains.
    view->setSelectedRange({3, 3});
    view->undo();
    EXPECT_EQ(offered(), QStringList{u"redo"_qs});

    app->windowController()->searchSheets();
    QLineEdit* field = app->searchPanel()->field();
    field->setFocus();
    ASSERT_EVENTUALLY(QApplication::focusWidget() == field);
    EXPECT_EQ(offered(), QStringList{}) << "the search field, empty";
    QTest::keyClicks(field, QStringLiteral("xy"));
    // Typed text selected in the field gives undo, cut and copy, as in the editor.
    field->selectAll();
    EXPECT_EQ(offered(), (QStringList{u"undo"_qs, u"cut"_qs, u"copy"_qs}));
}

TEST_F(AppDelegateTest, TheMenuCarriesTheLinuxKeys)
{
    launch();
    struct Row {
        const char* item;
        const char* key;
    };
    const Row rows[] = {
        {"newSheet", "Ctrl+N"},
        {"searchSheets", "Ctrl+P"},
        {"reopenClosedTab", "Ctrl+Shift+T"},
        {"closeTab", "Ctrl+W"},
        {"terminate", "Ctrl+Q"},
        {"undo", "Ctrl+Z"},
        {"pasteRaw", "Ctrl+Shift+V"},
        {"formatJSON", "Ctrl+Alt+J"},
        {"showFindBar", "Ctrl+F"},
        {"showReplaceBar", "Ctrl+H"},
        {"findNext", "F3"},
        {"findPrevious", "Shift+F3"},
        {"useSelectionForFind", "Ctrl+E"},
        {"deleteLine", "Ctrl+Shift+K"},
        {"moveLineUp", "Ctrl+Shift+Up"},
        {"moveLineDown", "Ctrl+Shift+Down"},
        {"goToLine", "Ctrl+G"},
        {"openSettings", "Ctrl+,"},
        {"biggerText", "Ctrl+="},
        {"smallerText", "Ctrl+-"},
        {"performMiniaturize", "Ctrl+M"},
        {"selectNextTab", "Ctrl+PgDown"},
        {"selectTabByNumber1", "Alt+1"},
        {"selectTabByNumber9", "Alt+9"},
        {"toggleLineNumbers", ""},
        {"moveSheetToTrash", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        QAction* action = app->mainMenu()->action(QString::fromLatin1(row.item));
        ASSERT_NE(action, nullptr);
        // An empty string in the table means the item has no shortcut.
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(row.key));
    }
    // "Search Sheets (Find in Files)" is a second item of the same command.
    int searchItems = 0;
    // Counts every action in the window with this object name, menu items included.
    for (QAction* action : app->windowController()->window()->findChildren<QAction*>())
        searchItems += action->objectName() == QStringLiteral("searchSheets");
    EXPECT_EQ(searchItems, 2);
    // Without an update configuration neither update item shows.
    app->mainMenu()->validate();
    EXPECT_FALSE(app->mainMenu()->action(QStringLiteral("checkForUpdates"))->isVisible());
    EXPECT_FALSE(app->mainMenu()->action(QStringLiteral("restartToUpdate"))->isVisible());
}

TEST_F(AppDelegateTest, KeysOfTheMenuReachTheirCommands)
{
    launch();
    QWidget* window = app->windowController()->window();
    // The window must be active for its shortcuts to take the key clicks below.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    type(QStringLiteral("kept"));
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app->tabs()->tabs().size(), 2);
    type(QStringLiteral("closed"));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(app->tabs()->tabs().size(), 1);
    // Ctrl+Shift+T brings back the tab just closed, with its text.
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(app->tabs()->tabs().size(), 2);
    EXPECT_EQ(app->tabs()->activeDocument()->text(), QStringLiteral("closed"));
    const double size = app->settings().fontSize;
    QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(app->settings().fontSize, size + 1);
    QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(app->settings().fontSize, size);
    // Alt+1 selects the first tab, index 0.
    QTest::keyClick(window, Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(app->tabs()->activeIndex(), 0);
}

TEST_F(AppDelegateTest, LeavingTheApplicationClosesOldTabsAndWritesTheState)
{
    launch();
    QDateTime clock = QDateTime::currentDateTime();
    // A clock the test moves, so days pass without waiting.
    app->tabs()->now = [&] { return clock; };
    type(QStringLiteral("old tab"));
    // Writing on later days in another tab makes the first one old (today does not count).
    app->windowController()->newSheet();
    for (int day = 1; day <= 4; ++day) {
        clock = clock.addDays(1);
        type(QStringLiteral(" day"));
    }
    ASSERT_EQ(app->tabs()->tabs().size(), 2);
    // Leaving closes the old tab and writes a state holding only the remaining one.
    app->applicationDidResignActive();
    ASSERT_EQ(app->tabs()->tabs().size(), 1);
    const auto state = AppState::load(support + QStringLiteral("/state.json"));
    ASSERT_TRUE(state);
    ASSERT_EQ(state->tabs.size(), 1);
    EXPECT_EQ(app->tabs()->activeDocument()->text(), QStringLiteral(" day day day day"));
}

TEST_F(AppDelegateTest, TheDesktopsColourSchemeRecoloursTheEditors)
{
    FakeDesktopPortal portal(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
    ASSERT_TRUE(portal.isRegistered());
    // Set before launch, so the first theme follows the portal's scheme.
    portal.setColorScheme(2u);
    launch();
    ASSERT_TRUE(app->themeManager().current().hasDarkVariant());
    const Theme& current = app->themeManager().current();
    EXPECT_EQ(app->tabs()->theme(), current.resolved(Theme::Appearance::light));

    portal.setColorScheme(1u);
    // A change from the portal later recolours the tabs and the window's palette.
    EXPECT_EVENTUALLY_EQ(app->tabs()->theme(), current.resolved(Theme::Appearance::dark));
    EXPECT_EQ(app->windowController()->window()->palette().color(QPalette::Window),
              ThemePalette::color(current.resolved(Theme::Appearance::dark).background));
}

TEST_F(AppDelegateTest, GoingToSleepSavesEverything)
{
    FakeLogind logind(
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("fake-logind")));
    launch();
    type(QStringLiteral("before sleep"));
    logind.sleep();
    // Saved at once, well before the autosave would have.
    ASSERT_EVENTUALLY_WITHIN(sheetFiles().size() == 1, 300);
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/state.json")));
}

TEST_F(AppDelegateTest, AConflictCopysEarlierVersionsShowTheOriginalBesideIt)
{
    struct Row {
        const char* name;
        QByteArray original;
        QByteArray copy;
    };
    // Each copy's name is the original's stem, a sync-conflict part, then .txt; the second pair is
    // named in bytes that are not UTF-8.
    const Row rows[] = {
        {"a sheet named by its date", "2024-03-05 09.07.03.txt",
         "2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt"},
        {"a sheet whose name is not UTF-8", "caf\xE9.txt",
         "caf\xE9.sync-conflict-20241211-101010-ABCDEFG.txt"},
    };
    for (const Row& row : rows) {
        temp.writeNamed("notes/" + row.original, "the original of " + row.original);
        temp.writeNamed("notes/" + row.copy, "the copy");
    }
    launch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString copy = notes + u'/' + FilePath::fromBytes(row.copy);
        // The copy is opened as a tab, so Earlier Versions starts from it.
        app->tabs()->open(app->store()->sheetFile(copy));
        app->mainMenu()->action(QStringLiteral("showEarlierVersions"))->trigger();
        EarlierVersionsWindow* window = nullptr;
        // The window is found among the visible top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<EarlierVersionsWindow*>(widget);
                found && found->isVisible())
                window = found;
        }
        ASSERT_NE(window, nullptr);
        // The original comes first, opened beside the copy's text.
        EXPECT_EQ(window->chosenText(), QString::fromLatin1("the original of " + row.original));
        window->close();
    }
}

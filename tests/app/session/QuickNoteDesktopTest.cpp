// The quick note on a desktop of its own (Xvfb, openbox): another application's window is in
// front, the note is shown as the global shortcut shows it, and the keys come from the X server.
#include "QuendrilPad/session/QuickNoteController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/QuickNotePanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The event loop keeps running meanwhile, so our windows answer the window manager.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        << program.toStdString() << " did not finish";
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& arguments)
{
    return run(u"xdotool"_qs, arguments);
}

QString activeWindow()
{
    QProcess process;
    process.start(u"xdotool"_qs, {u"getactivewindow"_qs});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The windows of this process that are on screen, as the X server sees them.
QStringList ourMappedWindows()
{
    QProcess process;
    process.start(u"xdotool"_qs,
                  {u"search"_qs, u"--onlyvisible"_qs, u"--pid"_qs, QString::number(::getpid())});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Two monitors side by side on the one X screen, so that "the screen under the pointer" means
// something; Qt learns of them through RandR.
bool splitScreenInTwo()
{
    if (QGuiApplication::screens().size() == 2)
        return true;
    run(u"xrandr"_qs, {u"--setmonitor"_qs, u"left"_qs, u"800/211x1000/264+0+0"_qs, u"screen"_qs});
    run(u"xrandr"_qs, {u"--setmonitor"_qs, u"right"_qs, u"800/211x1000/264+800+0"_qs, u"none"_qs});
    return QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 3000);
}

// The tabs controller, a main window that is never shown, the quick note, and another
// application's window in front.
struct NoteFixture : TabsFixture {
    SearchPanelController search{index, store};
    MainWindowController window{*tabs, search};
    QuickNoteController note{*tabs};
    QList<QuickNoteController::TabPointer> closed;
    int openedInApp = 0;
    QProcess other;
    QString otherWindow;

    explicit NoteFixture(const QStringList& texts)
    {
        openSheets(texts);
        window.refresh();
        note.onClose = [this](const QuickNoteController::TabPointer& tab) { closed.append(tab); };
        // What the application shell does: the main window comes forward with the caret.
        note.onOpenInApp = [this](const QuickNoteController::TabPointer&) {
            ++openedInApp;
            window.closeOverlays();
            window.window()->show();
            window.window()->raise();
            window.window()->activateWindow();
            window.focusEditor();
        };
        other.start(u"xmessage"_qs, {u"-name"_qs, u"qnother"_qs, u"-geometry"_qs, u"+60+60"_qs,
                                     u"another application"_qs});
        otherWindow = xdotool({u"search"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--classname"_qs,
                               u"qnother"_qs})
                          .section(u'\n', 0, 0);
        activateOther();
    }
    ~NoteFixture()
    {
        note.finish(QuickNoteController::InFront::no);
        other.kill();
        other.waitForFinished(3000);
    }
    void activateOther()
    {
        xdotool({u"windowactivate"_qs, u"--sync"_qs, otherWindow});
        EXPECT_EVENTUALLY_EQ(activeWindow(), otherWindow);
    }
    QString panelWindow() { return QString::number(note.panel().winId()); }
    // Shown as the global shortcut shows it, and holding the keyboard.
    void openNote()
    {
        note.open(QuickNoteController::TakeKeyboard::yes);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&note.panel()));
        ASSERT_EVENTUALLY(activeWindow() == panelWindow());
        ASSERT_EVENTUALLY(note.panel().isActiveWindow());
    }
    void type(const QString& text)
    {
        xdotool({u"type"_qs, u"--delay"_qs, u"15"_qs, u"--"_qs, text});
    }
    void key(const QString& keys) { xdotool({u"key"_qs, keys}); }
    QString noteText() { return note.tab() ? note.tab()->editor().storage() : QString(); }
};

TEST(QuickNoteDesktop, ShowsOverAnotherApplicationAndEscapeGivesItBack)
{
    NoteFixture f({u"one"_qs, u"two"_qs});
    const bool twoScreens = splitScreenInTwo();
    xdotool({u"mousemove"_qs, u"1200"_qs, u"500"_qs});

    f.openNote();
    EXPECT_EQ(f.note.panel().contentSize(), QSize(560, 280));
    EXPECT_EQ(
        xdotool({u"getwindowgeometry"_qs, u"--shell"_qs, f.panelWindow()})
            .split(u'\n')
            .filter(QRegularExpression(u"^(WIDTH|HEIGHT)="_qs)),
        (QStringList{u"WIDTH=560"_qs, u"HEIGHT=%1"_qs.arg(280 + QuickNotePanel::accessoryHeight)}));
    const QRect frame = f.note.panel().frameGeometry();
    if (twoScreens) {
        SCOPED_TRACE("on the right-hand screen, where the pointer is, centred near its top");
        EXPECT_EQ(QGuiApplication::screenAt(frame.center()),
                  QGuiApplication::screenAt({1200, 500}));
        EXPECT_NEAR(frame.center().x(), 1200, 12);
        EXPECT_NEAR(frame.top(), 180, 12);
    } else {
        ADD_FAILURE() << "Qt did not see the two monitors set with xrandr";
    }
    EXPECT_EQ(ourMappedWindows(), QStringList{f.panelWindow()}) << "the main window stays unmapped";

    f.type(u"hello note"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"hello note"_qs);
    SCOPED_TRACE("Ctrl+Shift+Return opens a line above as one undo step; Ctrl+Y redoes it");
    f.key(u"ctrl+shift+Return"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"\nhello note"_qs);
    f.key(u"ctrl+z"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"hello note"_qs);
    f.key(u"ctrl+y"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"\nhello note"_qs);

    f.key(u"Escape"_qs);
    EXPECT_EVENTUALLY(!f.note.isOpen());
    EXPECT_EVENTUALLY_EQ(activeWindow(), f.otherWindow);
    EXPECT_FALSE(f.note.panel().isVisible());
    EXPECT_EQ(ourMappedWindows(), QStringList()) << "nothing of ours stays on screen";
    ASSERT_EQ(f.closed.size(), 1);
    SCOPED_TRACE("the note is the last tab, saved, and the front tab stayed in front");
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"two"_qs, u"\nhello note"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 0);
    EXPECT_EQ(f.closed[0], f.tabs->tabs().last());
    EXPECT_EQ(f.fileText(f.url(f.at(2))), u"\nhello note"_qs);
    EXPECT_EQ(f.openedInApp, 0);
}

TEST(QuickNoteDesktop, AnEmptyNoteLeavesNothingAndTheWindowCommandsStayAway)
{
    NoteFixture f({u"one"_qs, u"two"_qs});
    const auto before = f.files();
    f.openNote();
    SCOPED_TRACE("Ctrl+N, Ctrl+G, Alt+1 and Ctrl+PgDown do nothing in the note");
    for (const QString& keys : {u"ctrl+n"_qs, u"ctrl+g"_qs, u"alt+1"_qs, u"ctrl+Next"_qs})
        f.key(keys);
    f.type(u"x"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"x"_qs);
    EXPECT_EQ(f.tabs->tabs().size(), 2);
    EXPECT_EQ(f.tabs->activeIndex(), 0);
    EXPECT_FALSE(f.window.goToLinePanel().isShown());
    f.key(u"BackSpace"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), QString());

    SCOPED_TRACE("Ctrl+W ends the empty note and closes no tab");
    f.key(u"ctrl+w"_qs);
    EXPECT_EVENTUALLY(!f.note.isOpen());
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"two"_qs}));
    EXPECT_EQ(f.files(), before) << "no file for an empty note";
    ASSERT_EQ(f.closed.size(), 1);
    EXPECT_EQ(f.closed[0], nullptr);
    EXPECT_EVENTUALLY_EQ(activeWindow(), f.otherWindow);
}

TEST(QuickNoteDesktop, CtrlOMovesTheNoteIntoTheMainWindow)
{
    NoteFixture f({u"one"_qs});
    f.openNote();
    f.type(u"for the window"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"for the window"_qs);
    f.key(u"ctrl+o"_qs);
    EXPECT_EVENTUALLY(!f.note.isOpen());
    EXPECT_EQ(f.openedInApp, 1);
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"for the window"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 1);
    EXPECT_EVENTUALLY(f.window.window()->isActiveWindow());
    EXPECT_EVENTUALLY_EQ(activeWindow(), QString::number(f.window.window()->winId()));
    EXPECT_FALSE(f.note.panel().isVisible());
    SCOPED_TRACE("the caret is in the note's editor, now in the main window");
    EXPECT_EQ(QApplication::focusWidget(), f.front().editor().textView());
    f.type(u"!"_qs);
    EXPECT_EVENTUALLY_EQ(f.frontText(), u"for the window!"_qs);
}

TEST(QuickNoteDesktop, ClickingAnotherWindowEndsTheNote)
{
    NoteFixture f({u"one"_qs});
    f.openNote();
    f.type(u"quick"_qs);
    EXPECT_EVENTUALLY_EQ(f.noteText(), u"quick"_qs);
    f.activateOther();
    EXPECT_EVENTUALLY(!f.note.isOpen());
    EXPECT_FALSE(f.note.panel().isVisible());
    EXPECT_EQ(f.texts(), (QStringList{u"one"_qs, u"quick"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 0);
}

TEST(QuickNoteDesktop, TheSizeIsKeptForTheNextNote)
{
    NoteFixture f({u"one"_qs});
    f.openNote();
    xdotool({u"windowsize"_qs, u"--sync"_qs, f.panelWindow(), u"700"_qs,
             QString::number(400 + QuickNotePanel::accessoryHeight)});
    EXPECT_EVENTUALLY_EQ(f.note.panel().contentSize(), QSize(700, 400));
    f.key(u"Escape"_qs);
    EXPECT_EVENTUALLY(!f.note.isOpen());
    EXPECT_EQ(f.note.size(), QSize(700, 400));
    EXPECT_EQ(f.note.stateSizeText(), u"{700, 400}"_qs);

    // The window manager gives the keyboard back by itself; asking it again here would race
    // with the next note.
    EXPECT_EVENTUALLY_EQ(activeWindow(), f.otherWindow);
    // FIXME: on a heavily loaded machine a note shown again within moments of the last one can
    // still come up without the keyboard in Qt's eyes (see QuickNotePanel::dismiss); this test is
    // about the size, so it lets the focus change settle first.
    QTest::qWait(300);
    f.openNote();
    EXPECT_EQ(f.note.panel().contentSize(), QSize(700, 400));
    EXPECT_EQ(xdotool({u"getwindowgeometry"_qs, u"--shell"_qs, f.panelWindow()})
                  .split(u'\n')
                  .filter(QRegularExpression(u"^WIDTH="_qs)),
              QStringList{u"WIDTH=700"_qs});
}

} // namespace

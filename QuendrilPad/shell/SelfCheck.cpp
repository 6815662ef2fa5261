/*
 * Runs an end-to-end check of the application inside its own process. refusal and
 * prepareEnvironment limit it to test runs with their own folders. The constructor hooks the
 * delegate's launch callback, which queues run on the event loop. run calls each check in a fixed
 * order through check, which counts passes and failures, prints PASS or FAIL lines and closes
 * overlays between checks. The checks drive the real interface by triggering menu items by name
 * and sending key events, then spin the event loop until the files or editors show the expected
 * result. The last check quits the delegate and launches a new AppDelegate, and finish prints the
 * totals and exits with 1 if any check failed.
 */
#include "QuendrilPad/shell/SelfCheck.h"

#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/base/Perf.h"
#include "QuendrilPad/editor/JSONHighlighter.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/search/SearchResultModel.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/QuickNoteController.h"
#include "QuendrilPad/session/Tab.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/shell/AppDelegate.h"
#include "QuendrilPad/shell/AppPaths.h"
#include "QuendrilPad/shell/LiveSettings.h"
#include "QuendrilPad/shell/MainMenu.h"
#include "QuendrilPad/sheets/NotebookLoader.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace {

// The launch goal, reported but not counted: CI machines vary too much for a timing to fail on.
constexpr double launchGoalMs = 130;

// Newlines are shown as \n, so a failure message stays on one output line.
QString quoted(const QString& text)
{
    return u'"' + QString(text).replace(u'\n', QStringLiteral("\\n")) + u'"';
}

// Each line is flushed at once, so results appear while the checks are still running, even when
// output is piped.
void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Luminance of a Scintilla colour (0xBBGGRR), 0 to 255.
int luminance(long bgr)
{
    // The three weights add up to 1. White 0xFFFFFF gives 255 and black gives 0; the appearance
    // check treats below 128 as dark.
    return int((bgr & 0xff) * 0.299 + ((bgr >> 8) & 0xff) * 0.587 + ((bgr >> 16) & 0xff) * 0.114);
}

} // namespace

// Only the devFile key source lets the check run. A refused source gives its own reason, and any
// other source gets the general refusal.
std::optional<QString> SelfCheck::refusal()
{
    const AppPaths::KeySource source = AppPaths::keySource();
    if (source.kind == AppPaths::KeySource::Kind::devFile)
        return std::nullopt;
    if (source.kind == AppPaths::KeySource::Kind::refused)
        return QStringLiteral("--self-check: ") + source.message;
    return QStringLiteral("--self-check writes sheets: it runs only in a test run, with both "
                          "QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER set.");
}

void SelfCheck::prepareEnvironment()
{
    // Set in the environment before the application starts; the first check waits for a Perf
    // first-draw time.
    qputenv("QUENDRIL_PERF", "1");
    // The trash check must not reach the user's own Trash.
    qputenv("XDG_DATA_HOME",
            (AppPaths::appSupport() + QStringLiteral("/self-check-data")).toUtf8());
}

SelfCheck::SelfCheck(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    // The delegate starts in light mode; the appearance check switches between dark and light
    // itself.
    m_delegate.isSelfCheck = true;
    m_delegate.forcedDarkMode = false;
    // onLaunched records whether a loader already existed, or a first draw was already measured,
    // at launch time; firstDraw fails if either is true.
    m_delegate.onLaunched = [this] {
        // The index must wait for the first drawing, which comes from the event loop.
        m_loaderAtLaunch = m_delegate.loader() != nullptr;
        m_drawnAtLaunch = Perf::firstDrawMs().has_value();
        // A zero delay queues run, so it starts only after control returns to the event loop,
        // where the first drawing happens.
        QTimer::singleShot(0, this, &SelfCheck::run);
    };
}

SelfCheck::~SelfCheck() = default;

void SelfCheck::run()
{
    // The order matters: checks leave their tabs open, and some checks, such as the appearance
    // one, use whatever tab is in front.
    check(QStringLiteral("first draw measured before the index loads"),
          [this] { return firstDraw(); });
    check(QStringLiteral("typing autosaves"), [this] { return typingAutosaves(); });
    check(QStringLiteral("select all and type starts a new sheet; undo and redo across it"),
          [this] { return selectAllStartsANewSheet(); });
    check(QStringLiteral("an outside rewrite is taken over"),
          [this] { return outsideRewriteTakenOver(); });
    check(QStringLiteral("an outside rewrite with unsaved text keeps both"),
          [this] { return outsideRewriteKeepsBoth(); });
    check(QStringLiteral("close, reopen, pin, trash"), [this] { return closeReopenPinTrash(); });
    check(QStringLiteral("search finds an accented word typed without accents"),
          [this] { return searchFindsAccentedWord(); });
    check(QStringLiteral("go to line"), [this] { return goToLine(); });
    check(QStringLiteral("pasted JSON is pretty-printed"), [this] { return jsonPasteIsPretty(); });
    check(QStringLiteral("a bash code block is coloured"),
          [this] { return bashBlockIsColoured(); });
    check(QStringLiteral("the quick note becomes the last tab"),
          [this] { return quickNoteBecomesLastTab(); });
    check(QStringLiteral("the theme follows forced light and dark"),
          [this] { return themeFollowsForcedAppearance(); });
    check(QStringLiteral("days passing close old tabs, keep pinned and unsaved ones"),
          [this] { return clockClosesOldTabs(); });
    check(QStringLiteral("the settings file edited by hand applies"),
          [this] { return handEditedSettingsApply(); });
    // Last: it quits this delegate and goes on with a new one.
    check(QStringLiteral("the state written at quit restores the same tabs"),
          [this] { return stateAtQuitRestoresTabs(); });
    finish();
}

void SelfCheck::check(const QString& what, const std::function<Outcome()>& body)
{
    // An Outcome holding text is a failure with that message; an empty one is a pass.
    const Outcome outcome = body();
    if (outcome) {
        ++m_failed;
        print(QStringLiteral("FAIL %1: %2").arg(what, *outcome));
    } else {
        ++m_passed;
        print(u"PASS " + what);
    }
    // Each check starts from the main window, whatever the last one left open.
    if (app().windowController())
        app().windowController()->closeOverlays();
}

void SelfCheck::finish()
{
    print(QStringLiteral("%1 passed, %2 failed").arg(m_passed).arg(m_failed));
    AppDelegate& last = app();
    // applicationWillTerminate runs only if applicationShouldTerminate agrees, as on a normal
    // quit.
    if (last.applicationShouldTerminate())
        last.applicationWillTerminate();
    // The exit code is 0 only when no check failed.
    QCoreApplication::exit(m_failed == 0 ? 0 : 1);
}

// Driving.

bool SelfCheck::waitFor(const std::function<bool()>& condition, int ms)
{
    // Polls every 10 ms while running the event loop, so timers, watchers and autosaves make
    // progress. Returns false once more than ms have passed.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        pause(10);
    }
    return true;
}

void SelfCheck::pause(int ms)
{
    // A local event loop rather than a sleep, so queued events and timers are handled during the
    // pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void SelfCheck::type(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        const bool newline = c == u'\n';
        // The key code is the character's upper case; a newline is sent as Return with a carriage
        // return as its text. Example: "a" sends the key code of "A" with the text "a".
        const int key = newline ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        const QString sent = newline ? QStringLiteral("\r") : QString(c);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, sent);
        // sendEvent is synchronous, so the widget has handled the key before the next one is
        // built.
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, sent);
        QCoreApplication::sendEvent(target, &up);
    }
}

void SelfCheck::press(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    // No text is attached, so this is for keys such as Return or shortcuts rather than for typing.
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &up);
}

SelfCheck::Outcome SelfCheck::trigger(const QString& actionName)
{
    // As a user opening the menu would find it.
    app().mainMenu()->validate();
    QAction* action = app().mainMenu()->action(actionName);
    if (!action)
        return u"no menu item " + actionName;
    if (!action->isEnabled())
        return u"menu item " + actionName + u" is disabled";
    action->trigger();
    return std::nullopt;
}

// A new tab holding `text`, written to its file.
SelfCheck::Outcome SelfCheck::freshSheet(const QString& text)
{
    // The new tab must start empty, and the store must read back exactly the typed text, so this
    // also proves autosave.
    if (auto failed = trigger(QStringLiteral("newSheet")))
        return failed;
    if (!frontText().isEmpty())
        return QStringLiteral("New Sheet did not give an empty tab");
    type(frontView(), text);
    if (!waitFor([&] { return readSheet(frontUrl()) == text; }))
        return u"the sheet was not written with " + quoted(text);
    return std::nullopt;
}

Tab* SelfCheck::front() const
{
    TabsController* tabs = app().tabs();
    const qsizetype index = tabs->activeIndex();
    // An active index past the end of the list, for example with no tabs, gives null.
    return index < tabs->tabs().size() ? tabs->tabs()[index].get() : nullptr;
}

QWidget* SelfCheck::frontView() const
{
    TextViewEditor* editor = app().tabs()->activeEditor();
    return editor ? editor->textView() : nullptr;
}

QString SelfCheck::frontText() const
{
    TextViewEditor* editor = app().tabs()->activeEditor();
    return editor ? editor->textView()->text() : QString();
}

QString SelfCheck::frontUrl() const
{
    const Tab* tab = front();
    // Empty when there is no front tab or its document has no file yet.
    return tab && tab->document().file() ? tab->document().file()->url : QString();
}

std::optional<QString> SelfCheck::readSheet(const QString& url) const
{
    // An empty url and a failed read both give nullopt, so a comparison with text counts either as
    // not written.
    if (url.isEmpty())
        return std::nullopt;
    const auto read = app().store()->read(url);
    if (!read)
        return std::nullopt;
    return read->text;
}

QStringList SelfCheck::sheetTexts() const
{
    QStringList texts;
    const QDir folder(app().notesFolder());
    // Only .txt files directly in the notes folder are listed, each read through the store.
    for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        if (const auto text = readSheet(folder.filePath(name)))
            texts << *text;
    }
    return texts;
}

// The checks.

SelfCheck::Outcome SelfCheck::firstDraw()
{
    // Either flag recorded at launch fails the check, and both give the same message.
    if (m_drawnAtLaunch || m_loaderAtLaunch)
        return QStringLiteral("the index loader started before the window was drawn");
    if (!waitFor([] { return Perf::firstDrawMs().has_value(); }))
        return QStringLiteral("no editor was drawn");
    const double ms = *Perf::firstDrawMs();
    print(QStringLiteral("INFO first draw %1 ms (goal %2 ms)")
              .arg(QString::number(ms, 'f', 0), QString::number(launchGoalMs, 'f', 0)));
    // A time of zero or less means the process start time was missing, not that drawing was
    // instant.
    if (ms <= 0)
        return QStringLiteral("the process start time could not be read");
    // Allows up to 10 seconds for the loader to exist and finish loading.
    if (!waitFor([this] { return app().loader() && !app().loader()->loading(); }, 10000))
        return QStringLiteral("the index loader did not start and finish after the first draw");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::typingAutosaves()
{
    return freshSheet(QStringLiteral("typed and saved by itself"));
}

SelfCheck::Outcome SelfCheck::selectAllStartsANewSheet()
{
    const QString old = QStringLiteral("the old sheet's words");
    if (auto failed = freshSheet(old))
        return failed;
    const QString oldUrl = frontUrl();
    // Select All followed by typing must start a new file with a new url, while the old file keeps
    // its words.
    if (auto failed = trigger(QStringLiteral("selectAll")))
        return failed;
    const QString fresh = QStringLiteral("fresh start");
    type(frontView(), fresh);
    if (!waitFor([&] {
            return !frontUrl().isEmpty() && frontUrl() != oldUrl && readSheet(frontUrl()) == fresh;
        }))
        return QStringLiteral("the typing did not go into a new sheet file");
    // The 700 ms pause lets any late autosave of the old tab land before the old file is compared.
    pause(700);
    if (readSheet(oldUrl) != old)
        return u"the old file changed to " + quoted(readSheet(oldUrl).value_or(QString()));
    const QString newUrl = frontUrl();
    // Undo must bring back both the old text and the old file in front; redo must restore the
    // fresh text, still saved in its own file.
    if (auto failed = trigger(QStringLiteral("undo")))
        return failed;
    if (!waitFor([&] { return frontText() == old && frontUrl() == oldUrl; }))
        return u"undo gave " + quoted(frontText()) + u" in " + frontUrl();
    if (auto failed = trigger(QStringLiteral("redo")))
        return failed;
    if (!waitFor([&] { return frontText() == fresh && readSheet(frontUrl()) == fresh; }))
        return u"redo gave " + quoted(frontText());
    if (readSheet(oldUrl) != old)
        return QStringLiteral("the old file changed after undo and redo");
    (void)newUrl;
    return std::nullopt;
}

namespace {

// Another program replacing the file, as editors do: a new file renamed over it, plain text.
bool rewriteOutside(const QString& url, const QString& text)
{
    // On commit QSaveFile renames a finished temporary file over the target, so the file is
    // replaced rather than written in place.
    QSaveFile file(url);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace

SelfCheck::Outcome SelfCheck::outsideRewriteTakenOver()
{
    if (auto failed = freshSheet(QStringLiteral("before the outside rewrite")))
        return failed;
    const QString theirs = QStringLiteral("rewritten by another program");
    // Past the change pacer's second, so the rewrite is not taken for our own.
    pause(1100);
    if (!rewriteOutside(frontUrl(), theirs))
        return QStringLiteral("could not rewrite the file");
    if (!waitFor([&] { return frontText() == theirs; }))
        return u"the tab shows " + quoted(frontText());
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::outsideRewriteKeepsBoth()
{
    const QString base = QStringLiteral("shared start");
    if (auto failed = freshSheet(base))
        return failed;
    // After the pacer's second, unsaved typing goes into the tab just before the outside rewrite,
    // so two versions exist at once.
    pause(1100);
    const QString url = frontUrl();
    const QString mine = base + QStringLiteral(" and mine");
    type(frontView(), QStringLiteral(" and mine"));
    const QString theirs = QStringLiteral("theirs replaced it");
    if (!rewriteOutside(url, theirs))
        return QStringLiteral("could not rewrite the file");
    // Waits up to 8 seconds for both texts to appear among the sheet files; the tab may show
    // either one.
    if (!waitFor(
            [&] {
                const QStringList texts = sheetTexts();
                return texts.contains(mine) && texts.contains(theirs);
            },
            8000))
        return u"the sheets hold " + sheetTexts().join(QStringLiteral(" | "));
    if (frontText() != mine && frontText() != theirs)
        return u"the tab shows " + quoted(frontText());
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::closeReopenPinTrash()
{
    const QString text = QStringLiteral("closed, opened again, pinned, trashed");
    if (auto failed = freshSheet(text))
        return failed;
    const QString url = frontUrl();
    // Searches every tab for this file, not just the front one.
    const auto isOpen = [&] {
        for (const auto& tab : app().tabs()->tabs()) {
            if (tab->document().file() && tab->document().file()->url == url)
                return true;
        }
        return false;
    };
    if (auto failed = trigger(QStringLiteral("closeTab")))
        return failed;
    if (isOpen())
        return QStringLiteral("Close Tab left the tab open");
    if (auto failed = trigger(QStringLiteral("reopenClosedTab")))
        return failed;
    if (frontUrl() != url || frontText() != text)
        return QStringLiteral("Reopen Closed Tab did not bring the sheet back in front");
    if (auto failed = trigger(QStringLiteral("togglePinTab")))
        return failed;
    // Pinning must move the tab to index 0; the tab is unpinned again before it is trashed.
    if (!front()->isPinned() || app().tabs()->activeIndex() != 0)
        return QStringLiteral("the pinned tab is not pinned at the start");
    if (auto failed = trigger(QStringLiteral("togglePinTab")))
        return failed;
    if (auto failed = trigger(QStringLiteral("moveSheetToTrash")))
        return failed;
    if (isOpen())
        return QStringLiteral("the trashed sheet's tab is still open");
    // The tab must close at once, but the file may leave the folder later, so only the file is
    // waited for.
    if (!waitFor([&] { return !QFile::exists(url); }))
        return QStringLiteral("the trashed sheet's file is still in the notes folder");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::searchFindsAccentedWord()
{
    const QString text = QStringLiteral("first line\nsecond line\nmeet at the Café Noël at nine");
    if (auto failed = freshSheet(text))
        return failed;
    const QString url = frontUrl();
    // An empty sheet takes the front, so opening the search result has to switch tabs.
    if (auto failed = trigger(QStringLiteral("newSheet")))
        return failed;
    if (auto failed = trigger(QStringLiteral("searchSheets")))
        return failed;
    SearchPanelController* search = app().searchPanel();
    if (!search->isShown())
        return QStringLiteral("the search panel did not open");
    // The query has no accents, but a result must still be found and selected.
    type(search->field(), QStringLiteral("cafe"));
    if (!waitFor([&] { return search->model().rowCount() > 0 && search->selectedResult(); }))
        return QStringLiteral("no result");
    press(search->field(), Qt::Key_Return);
    if (!waitFor([&] { return frontUrl() == url; }))
        return QStringLiteral("the sheet was not opened in front");
    // The opened sheet must select the matched word as it is written in the sheet, accent
    // included.
    const QString selected =
        static_cast<QuendrilTextView*>(frontView())
            ->textIn(static_cast<QuendrilTextView*>(frontView())->selectedRange());
    if (selected != QStringLiteral("Café"))
        return u"it opened with " + quoted(selected) + u" selected";
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::goToLine()
{
    if (auto failed = freshSheet(QStringLiteral("one\ntwo\nthree\nfour\nfive")))
        return failed;
    if (auto failed = trigger(QStringLiteral("goToLine")))
        return failed;
    QLineEdit* field = app().windowController()->goToLinePanel().field();
    if (!field->isVisible())
        return QStringLiteral("the Go to Line panel did not open");
    type(field, QStringLiteral("4"));
    press(field, Qt::Key_Return);
    auto* view = static_cast<QuendrilTextView*>(frontView());
    int line = -1;
    int index = -1;
    view->getCursorPosition(&line, &index);
    if (line != 3)
        return QStringLiteral("the caret is on line %1").arg(line + 1);
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::jsonPasteIsPretty()
{
    if (auto failed = trigger(QStringLiteral("newSheet")))
        return failed;
    // Compact JSON goes on the clipboard, and the paste must spread it over lines with a space
    // after each colon.
    QGuiApplication::clipboard()->setText(QStringLiteral("{\"name\":\"pad\",\"tags\":[1,true]}"));
    // The paste waits until the clipboard reads the text back.
    if (!waitFor([] { return QGuiApplication::clipboard()->text().startsWith(u'{'); }))
        return QStringLiteral("the clipboard did not take the text");
    if (auto failed = trigger(QStringLiteral("paste")))
        return failed;
    const QString text = frontText();
    // Passes only when the text starts with "{" and a newline, contains "name": "pad" with its
    // space, and has at least four line ends.
    if (!text.startsWith(QStringLiteral("{\n")) ||
        !text.contains(QStringLiteral("\"name\": \"pad\"")) || text.count(u'\n') < 4)
        return u"the sheet holds " + quoted(text);
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::bashBlockIsColoured()
{
    if (auto failed = freshSheet(QStringLiteral("```bash\necho hello\n```\necho plain")))
        return failed;
    auto* view = static_cast<QuendrilTextView*>(frontView());
    // ASCII text: UTF-16 positions are Scintilla's bytes.
    const long inside = QStringLiteral("```bash\n").size();
    // The last "echo" is on the line after the closing fence, outside the block.
    const long outside = view->text().lastIndexOf(QStringLiteral("echo"));
    const auto styleAt = [&](long position) {
        return int(view->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, position));
    };
    // Highlighting may come after the typing, so the style inside the block is waited for.
    if (!waitFor([&] { return styleAt(inside) != JSONHighlighter::plain; }))
        return QStringLiteral("the command inside the block kept the plain style");
    const long plainColour =
        view->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, long(JSONHighlighter::plain));
    // A different style number is not enough: its foreground colour must also differ from the
    // plain style's.
    if (view->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, long(styleAt(inside))) ==
        plainColour)
        return QStringLiteral("the block's style has the plain colour");
    if (styleAt(outside) != JSONHighlighter::plain)
        return QStringLiteral("text after the block is coloured too");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::quickNoteBecomesLastTab()
{
    QuickNoteController* note = app().quickNote();
    app().openQuickNote();
    if (!note->isOpen() || !note->tab())
        return QStringLiteral("the quick note did not open");
    const QString text = QStringLiteral("a quick thought");
    // Typing goes into the note's own view, not into the front tab.
    QWidget* view = note->tab()->editor().textView();
    type(view, text);
    // Close Tab's keys in the note end it.
    press(view, Qt::Key_W, Qt::ControlModifier);
    if (!waitFor([&] { return !note->isOpen(); }))
        return QStringLiteral("Ctrl+W did not end the quick note");
    const auto& tabs = app().tabs()->tabs();
    if (tabs.isEmpty() || tabs.last()->editor().textView()->text() != text)
        return QStringLiteral("the last tab does not hold the note");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::themeFollowsForcedAppearance()
{
    // Without a dark variant the paper could not follow the forced mode, so the check fails early.
    if (!app().themeManager().current().hasDarkVariant())
        return u"the theme " + app().themeManager().current().name + u" has no dark variant";
    auto* view = static_cast<QuendrilTextView*>(frontView());
    const auto paper = [&] {
        return luminance(view->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                             long(QsciScintillaBase::STYLE_DEFAULT)));
    };
    // Dark first, then light, which leaves the application in light mode for the checks after it.
    for (const bool dark : {true, false}) {
        app().forcedDarkMode = dark;
        app().appearanceChanged();
        if (app().isDarkMode() != dark)
            return QStringLiteral("the forced appearance was not taken");
        // Paper luminance below 128 must go with dark, and 128 or above with light.
        if ((paper() < 128) != dark)
            return QStringLiteral("the editor's background has luminance %1 in %2")
                .arg(paper())
                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::clockClosesOldTabs()
{
    TabsController* tabs = app().tabs();
    // A limit of 0 or less means closing old tabs is off, so the check cannot run.
    const int limit = tabs->settings().closeTabsAfterDays;
    if (limit <= 0)
        return QStringLiteral("closing old tabs is off in the settings");
    const QString oldText = QStringLiteral("an old tab");
    const QString pinnedText = QStringLiteral("an old pinned tab");
    const QString unsavedText = QStringLiteral("an old tab with unsaved text");
    if (auto failed = freshSheet(oldText))
        return failed;
    if (auto failed = freshSheet(pinnedText))
        return failed;
    if (auto failed = trigger(QStringLiteral("togglePinTab")))
        return failed;
    if (auto failed = freshSheet(unsavedText))
        return failed;
    // The view of the third tab is kept, so it can receive unsaved text later.
    QWidget* unsavedView = frontView();
    if (auto failed = freshSheet(QStringLiteral("written on later days")))
        return failed;
    QWidget* writing = frontView();

    // No event loop from here to the closing, so the unsaved text stays unsaved.
    type(unsavedView, QStringLiteral("!"));
    // The tabs' clock is replaced by one giving start plus day, and the last tab is typed into on
    // each day. Example: a limit of 7 gives days 1 to 8, so the earlier tabs are 8 days old when
    // closeOldTabs runs.
    const std::function<QDateTime()> systemClock = tabs->now;
    const QDateTime start = systemClock();
    for (int day = 1; day <= limit + 1; ++day) {
        tabs->now = [start, day] { return start.addDays(day); };
        type(writing, QStringLiteral("."));
    }
    tabs->closeOldTabs();
    QStringList open;
    for (const auto& tab : tabs->tabs())
        open << tab->editor().textView()->text();
    // The system clock is restored before any return, so later checks see real time.
    tabs->now = systemClock;
    if (open.contains(oldText))
        return QStringLiteral("the old tab stayed open");
    if (!open.contains(pinnedText))
        return QStringLiteral("the pinned tab was closed");
    // The unsaved tab must still hold the "!" typed while no event loop ran.
    if (!open.contains(unsavedText + u'!'))
        return QStringLiteral("the tab with unsaved text was closed");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::handEditedSettingsApply()
{
    // The self-check run leaves the delegate's own watcher off; this one follows the same file
    // the same way and hands what it reads to the delegate.
    LiveSettings watcher(AppPaths::appSupport());
    // Each successful read of the file is applied to the delegate; a failed read is ignored.
    watcher.watch([this](const Result<Settings, SettingsError>& read) {
        if (read)
            app().apply(*read);
    });
    // Three above the current size, so the new value cannot equal the old one.
    const int size = app().settings().fontSize + 3;
    QDir().mkpath(AppPaths::appSupport());
    QSaveFile file(watcher.fileURL());
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("could not write settings.json");
    // Replaces the file as an editor would, turning line numbers on as well.
    file.write(QStringLiteral("{\"font_size\": %1, \"line_numbers\": true}\n").arg(size).toUtf8());
    if (!file.commit())
        return QStringLiteral("could not write settings.json");
    if (!waitFor([&] { return app().settings().fontSize == size; }))
        return QStringLiteral("the font size stayed %1").arg(app().settings().fontSize);
    // The tabs' own copy of the settings must change too, not only the delegate's.
    if (!app().tabs()->settings().lineNumbers)
        return QStringLiteral("the tabs did not get the new settings");
    return std::nullopt;
}

SelfCheck::Outcome SelfCheck::stateAtQuitRestoresTabs()
{
    // Restarted in this process: a second process would meet this one's single-instance name.
    if (auto failed = freshSheet(QStringLiteral("the front tab at quit")))
        return failed;
    // describe lists each tab's pin state and text plus the front index; after the restart the
    // list must be the same.
    const auto describe = [this]() -> QString {
        QStringList tabs;
        for (const auto& tab : app().tabs()->tabs()) {
            QString line = tab->isPinned() ? QStringLiteral("pinned ") : QString();
            line += quoted(tab->editor().textView()->text());
            tabs << line;
        }
        return tabs.join(QStringLiteral(", ")) +
               QStringLiteral(" front %1").arg(app().tabs()->activeIndex());
    };
    const QString before = describe();
    // The original delegate quits through the same two calls as a real quit, and its window is
    // hidden.
    if (!m_delegate.applicationShouldTerminate())
        return QStringLiteral("the quit was refused");
    m_delegate.applicationWillTerminate();
    m_delegate.windowController()->window()->hide();

    // The new delegate is held by m_restarted, marked as a self-check with the same forced
    // appearance, and launched in this process.
    m_restarted = std::make_unique<AppDelegate>();
    m_restarted->isSelfCheck = true;
    m_restarted->forcedDarkMode = m_delegate.forcedDarkMode;
    m_restarted->applicationDidFinishLaunching();
    const QString after = describe();
    if (after != before)
        return QStringLiteral("before quit: %1; after: %2").arg(before, after);
    return std::nullopt;
}

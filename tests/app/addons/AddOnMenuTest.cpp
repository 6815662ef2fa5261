/*
 * Tests that a text view's right-click menu, once AddOnMenu::attach has hooked it to an add-on
 * folder, lists the add-ons that match the selection or the link under the pointer after a
 * separator, and that choosing one runs the script and inserts its output. MenuFixture builds the
 * scripts folder and a shown editor, and collects the editor's status messages. Each test loads
 * text and a selection, builds or opens the menu, triggers an item, then waits for the
 * asynchronous run to show up in the text or in a status. The tests check that a run lands as one
 * undo step. They also check that a failure is reported without touching the text, and that output
 * is dropped when the text changed or the editor went away in the meantime.
 */
#include "QuendrilPad/addons/AddOnMenu.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/addons/AddOnFolder.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/editor/UndoHistory.h"
#include "AddOnScripts.h"
#include "Eventually.h"
#include "ViewPoints.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ViewPoints::pointAt;

// Flattens a menu into its item texts, with "-" standing for each separator, so callers can find
// where the add-on section starts with indexOf.
QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Matches the action text exactly, doubled ampersands included; returns nullptr when nothing
// matches, which run turns into false.
QAction* item(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// The add-on scripts and a shown editor whose right-click menu offers them; status messages are
// collected.
struct MenuFixture {
    // Declared before folder because members initialize in declaration order: the Add-ons
    // directory must exist before AddOnFolder is given its path.
    AddOnScripts scripts;
    AddOnFolder folder{scripts.folder};
    // Held by unique_ptr so a test can destroy the editor while a run is still going and the
    // fixture lives on.
    std::unique_ptr<TextViewEditor> editor =
        std::make_unique<TextViewEditor>(Settings{}, BuiltInThemes::mariana());
    QStringList statuses;

    MenuFixture()
    {
        // The status callback is the only sign that a run ended with a message, so tests wait for
        // statuses to grow.
        editor->setOnStatus([this](const QString& message) { statuses << message; });
        // Without attach, makeContextMenu offers only the view's own items and the add-on tests
        // would find no separator.
        AddOnMenu::attach(view(), folder);
        editor->scrollView()->resize(700, 400);
        editor->scrollView()->show();
        // The window must really be exposed for the pointer-driven right-click and the key clicks
        // to reach the viewport.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->scrollView()));
    }
    QuendrilTextView& view() { return *editor->textView(); }
    const QString& text() { return editor->storage(); }
    void load(const QString& text, TextRange selection)
    {
        editor->load(text, 0, 0);
        view().setSelectedRange(selection);
    }
    // The add-on items (after the separator) of a right-click with the current selection.
    QStringList addOnTitles()
    {
        const QStringList all = titles(*view().makeContextMenu());
        // Example: titles "Mark as Bash", "Mark as SQL", "-", "Late", "Shout" give a separator at
        // 2 and the add-ons "Late", "Shout"; with no separator the result is empty, which is how
        // the digits row expects neither add-ons nor a separator.
        const qsizetype separator = all.indexOf(u"-"_qs);
        return separator < 0 ? QStringList() : all.mid(separator + 1);
    }
    // Picks an item of a right-click menu; false when the menu does not offer it.
    bool run(const QString& title)
    {
        // A fresh menu on each call, so the items follow the selection as it is now.
        const std::unique_ptr<QMenu> menu = view().makeContextMenu();
        QAction* action = item(*menu, title);
        if (!action)
            return false;
        // trigger only starts the script; its output arrives later, so callers wait with the
        // EVENTUALLY checks.
        action->trigger();
        return true;
    }
};

} // namespace

// One fixture serves every row, each reloading the text. The expectations follow the scripts'
// patterns: Shout takes any all-lower-case selection, Late and Linked only their own word, and
// Echo Link a link at an empty selection; a bare caret off any link gets nothing.
TEST(AddOnMenu, OffersTheAddOnsThatApplyToTheSelection)
{
    MenuFixture f;
    const struct {
        const char* name;
        QString text;
        TextRange selection;
        QStringList expected;
    } rows[] = {
        {"lower-case word", u"hello"_qs, {0, 5}, {u"Shout"_qs}},
        {"its own word for a patterned add-on", u"late"_qs, {0, 4}, {u"Late"_qs, u"Shout"_qs}},
        {"digits: no add-on and no separator", u"123"_qs, {0, 3}, {}},
        {"caret only", u"hello"_qs, {2, 2}, {}},
        {"a link under the caret", u"go https://example.org/x now"_qs, {10, 10}, {u"Echo Link"_qs}},
        {"through a symbolic link", u"linked"_qs, {0, 6}, {u"Linked"_qs, u"Shout"_qs}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        f.load(row.text, row.selection);
        EXPECT_EQ(f.addOnTitles(), row.expected);
    }
    // The view's own items come before the separator, so the first two titles stay the same
    // whatever add-ons apply.
    EXPECT_EQ(titles(*f.view().makeContextMenu()).first(2),
              (QStringList{u"Mark as Bash"_qs, u"Mark as SQL"_qs}));
}

// An ampersand in a name is doubled in the action text so Qt makes no mnemonic of it, and a tab
// turns into a space; iconText still shows the name as written, while the status prefix and undo
// name keep the raw name, tab included.
TEST(AddOnMenu, NamesShowAsWrittenAndKeepTheirTextElsewhere)
{
    MenuFixture f;
    const struct {
        const char* name;
        const char* file;
        QString addOn;
        QString title; // as given to the menu item
        QString shown;
    } rows[] = {
        {"ampersand", "rnd.sh", u"R&D"_qs, u"R&&D"_qs, u"R&D"_qs},
        {"double ampersand", "ab.sh", u"A && B"_qs, u"A &&&& B"_qs, u"A && B"_qs},
        {"tab", "tab.sh", u"Tab\there"_qs, u"Tab here"_qs, u"Tab here"_qs},
    };
    // Each script matches only "hello", writes "note" to its errors and "out" to its output; they
    // are written after the folder object was made and are still expected in the menu.
    for (const auto& row : rows)
        f.scripts.script(row.file, "# name: " + row.addOn.toUtf8() +
                                       "\n# show-when: ^hello$\necho note >&2\necho out");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        f.statuses.clear();
        f.load(u"hello"_qs, {0, 5});
        const std::unique_ptr<QMenu> menu = f.view().makeContextMenu();
        QAction* action = item(*menu, row.title);
        ASSERT_NE(action, nullptr) << titles(*menu).join(u", ").toStdString();
        EXPECT_EQ(action->iconText(), row.shown);
        // An empty mnemonic shows that no single ampersand is left to mark a shortcut key.
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());

        action->trigger();
        // Output goes on a new line under the selected one ("hello" becomes "hello\nout"), and the
        // error line shows as a status even though the script succeeded.
        ASSERT_EVENTUALLY(!f.statuses.isEmpty());
        EXPECT_EQ(f.text(), u"hello\nout"_qs);
        EXPECT_EQ(f.statuses, QStringList{row.addOn + u": note"_qs});
        EXPECT_EQ(f.view().undoHistory().undoActionName(), row.addOn);
    }
}

// The selection covers "hello" at offsets 2 to 7, so the upper-cased output goes under the line
// with its two-space indent repeated. The caret ends at 15: 8 characters for "  hello\n" plus 7
// for "  HELLO".
TEST(AddOnMenu, OutputGoesUnderTheLineAsOneUndoStep)
{
    MenuFixture f;
    const QString before = u"  hello\nsecond line\n"_qs;
    f.load(before, {2, 7});
    // Counted before the run so the check below proves exactly one step was added.
    const qsizetype steps = f.view().undoHistory().undoCount();
    ASSERT_TRUE(f.run(u"Shout"_qs));
    EXPECT_EVENTUALLY_EQ(f.text(), u"  hello\n  HELLO\nsecond line\n"_qs);
    EXPECT_EQ(f.view().selectedRange(), (TextRange{15, 15}));
    EXPECT_EQ(f.view().undoHistory().undoCount(), steps + 1);
    EXPECT_EQ(f.view().undoHistory().undoActionName(), u"Shout"_qs);
    EXPECT_TRUE(f.statuses.isEmpty());

    // One undo takes back the whole insertion, and redo puts it back whole.
    f.view().undo();
    EXPECT_EQ(f.text(), before);
    f.view().redo();
    EXPECT_EQ(f.text(), u"  hello\n  HELLO\nsecond line\n"_qs);

    // Through a symbolic link the add-on runs in the add-ons folder.
    f.load(u"linked"_qs, {0, 6});
    ASSERT_TRUE(f.run(u"Linked"_qs));
    EXPECT_EVENTUALLY_EQ(f.text(), u"linked\n"_qs + f.scripts.folder);
}

// A real QContextMenuEvent opens the popup in a nested event loop, so the zero-delay timer queued
// before sendEvent fires inside that loop, reads the items and picks one.
TEST(AddOnMenu, ALinkUnderTheRightClickGoesToItsAddOn)
{
    MenuFixture f;
    const QString text = u"first\nsee https://example.org/x?q=1 here\nlast"_qs;
    f.load(text, {2, 2});
    // The point lies inside the link on the second line while the caret sits in "first", so a link
    // can only come from the pointer position.
    const QPoint point = pointAt(f.view(), text.indexOf(u"example"));

    // The real right-click: the menu opens, and its Echo Link item is chosen.
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered = titles(*menu);
        if (QAction* echo = item(*menu, u"Echo Link"_qs))
            echo->trigger();
        menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, point,
                            f.view().viewport()->mapToGlobal(point));
    QApplication::sendEvent(f.view().viewport(), &click);
    // Only Echo Link follows the separator, and the whole link, query included, is inserted on a
    // new line under the clicked line.
    EXPECT_EQ(offered.mid(offered.indexOf(u"-"_qs)), (QStringList{u"-"_qs, u"Echo Link"_qs}));
    EXPECT_EVENTUALLY_EQ(f.text(), u"first\nsee https://example.org/x?q=1 here\n"
                                   u"https://example.org/x?q=1\nlast"_qs);
    EXPECT_EQ(f.view().undoHistory().undoActionName(), u"Echo Link"_qs);

    // From the keyboard there is no pointer, and the caret is on no link.
    f.load(text, {2, 2});
    // Same point, but a Keyboard reason: the view is expected to go by the caret, which rests on
    // no link, so Echo Link must be absent.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, point,
                          f.view().viewport()->mapToGlobal(point));
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered = titles(*menu);
        menu->close();
    });
    QApplication::sendEvent(f.view().viewport(), &key);
    EXPECT_FALSE(offered.contains(u"Echo Link"_qs)) << offered.join(u", ").toStdString();
}

// A half-second limit stops slow.sh, which sleeps 10 seconds; fail.sh writes to its errors and
// exits 3. Either way there is only a status; canUndo being false relies on load leaving nothing
// to undo.
TEST(AddOnMenu, AFailedRunSaysWhyAndChangesNothing)
{
    MenuFixture f;
    f.folder.timeLimit = 0.5;
    const struct {
        const char* name;
        QString word;
        QString title;
        QString message;
    } rows[] = {
        {"time-out", u"slow"_qs, u"Slow"_qs, u"Slow took more than 0.5 seconds and was stopped"_qs},
        {"error output", u"fail"_qs, u"Fail"_qs, u"Fail: bad thing"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        f.statuses.clear();
        // The selection covers exactly the word, so only that word's add-on matches besides Shout.
        f.load(row.word + u"\nmore"_qs, {0, row.word.size()});
        ASSERT_TRUE(f.run(row.title));
        ASSERT_EVENTUALLY(!f.statuses.isEmpty());
        EXPECT_EQ(f.statuses, QStringList{row.message});
        EXPECT_EQ(f.text(), row.word + u"\nmore"_qs);
        EXPECT_FALSE(f.view().undoHistory().canUndo());
    }
}

// Late sleeps 2 seconds. The item returning within 1 second shows that the script does not block
// the event loop, and the typing landing within 1.5 seconds shows that the keys did not wait
// either.
TEST(AddOnMenu, TypingGoesOnWhileAnAddOnRunsAndDropsItsOutput)
{
    MenuFixture f;
    f.load(u"late\n"_qs, {0, 4});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(f.run(u"Late"_qs)); // sleeps 2 seconds
    EXPECT_LT(clock.elapsed(), 1000);

    // Offset 5 is the end of "late\n", so the typed text starts a new last line.
    f.view().setSelectedRange({5, 5});
    QTest::keyClicks(&f.view(), u"typed"_qs);
    EXPECT_EQ(f.text(), u"late\ntyped"_qs);
    EXPECT_LT(clock.elapsed(), 1500) << "the keys waited for the add-on";
    EXPECT_TRUE(f.statuses.isEmpty());

    // When the output finally arrives the text no longer matches, so only the drop message is
    // shown and the text stays as typed.
    ASSERT_EVENTUALLY(!f.statuses.isEmpty());
    EXPECT_EQ(f.statuses, QStringList{u"Late: the text changed, so nothing was added"_qs});
    EXPECT_EQ(f.text(), u"late\ntyped"_qs);
}

// The 2.5-second wait outlasts Late's 2-second sleep, so the run has ended before the check; with
// its editor gone, no status is expected.
TEST(AddOnMenu, ARunWhoseEditorClosedIsDropped)
{
    MenuFixture f;
    f.load(u"late"_qs, {0, 4});
    ASSERT_TRUE(f.run(u"Late"_qs));
    f.editor.reset();
    QTest::qWait(2500);
    EXPECT_TRUE(f.statuses.isEmpty());
}

// Two ways the text can change under a run: a reload during the run, and an edit made after the
// menu was built but before its item is picked.
TEST(AddOnMenu, OutputIsDroppedAfterAReloadOrAnEditWhileTheMenuWasOpen)
{
    MenuFixture f;
    const QStringList dropped{u"Late: the text changed, so nothing was added"_qs};

    SCOPED_TRACE("another program rewrote the sheet during the run");
    f.load(u"late\n"_qs, {0, 4});
    ASSERT_TRUE(f.run(u"Late"_qs));
    // A reload counts as a change even though the first line still reads "late".
    f.editor->load(u"late\nwritten by another program\n"_qs, 0, 0);
    ASSERT_EVENTUALLY(!f.statuses.isEmpty());
    EXPECT_EQ(f.statuses, dropped);
    EXPECT_EQ(f.text(), u"late\nwritten by another program\n"_qs);

    SCOPED_TRACE("an edit came between opening the menu and choosing the item");
    f.statuses.clear();
    f.load(u"late\nend"_qs, {0, 4});
    // The menu is built against "late\nend". The edit then puts "x\n" in front, so triggering
    // afterwards is expected to drop the output rather than insert it against the older text.
    const std::unique_ptr<QMenu> menu = f.view().makeContextMenu();
    QAction* late = item(*menu, u"Late"_qs);
    ASSERT_NE(late, nullptr);
    f.view().applyCommand(EditResult{TextEdit{{0, 0}, u"x\n"_qs}, {0, 0}}, u"Typing"_qs);
    late->trigger();
    ASSERT_EVENTUALLY(!f.statuses.isEmpty());
    EXPECT_EQ(f.statuses, dropped);
    EXPECT_EQ(f.text(), u"x\nlate\nend"_qs);
}

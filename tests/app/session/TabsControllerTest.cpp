/*
 * Exercises TabsController through TabsFixture, which gives each test a fresh controller over a
 * throwaway notes folder, a fixed clock and a list of collected status messages. Each test opens
 * saved sheets, then drives the controller by selecting, closing, pinning, reopening, trashing,
 * quick notes and restoring. It then checks the tab texts, the front tab, the files on disk, the
 * search index and the status messages. Table-driven tests loop over rows under SCOPED_TRACE and
 * build a new fixture for each row, so no tab, file or closed-stack entry carries over between
 * rows.
 */
#include "QuendrilPad/session/TabsController.h"

#include "Eventually.h"
#include "TabsFixture.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(TabsController, ClosingATabBringsTheRightTabForward)
{
    // count sheets are opened from a, b, c; front is selected before close(closing); left and
    // frontAfter are the texts and front text expected afterwards.
    struct Row {
        const char* name;
        int count;
        int front;
        int closing;
        QStringList left;
        QString frontAfter;
    };
    // For example, "a tab left of the front tab" opens a, b, c with c (index 2) in front and
    // closes index 0, leaving b, c with c still in front. In the last row, index 5 with two tabs
    // closes nothing.
    const Row rows[] = {
        {"the only tab leaves a new empty sheet", 1, 0, 0, {u""_qs}, u""_qs},
        {"the front tab in the middle", 3, 1, 1, {u"a"_qs, u"c"_qs}, u"c"_qs},
        {"the last tab while in front", 3, 2, 2, {u"a"_qs, u"b"_qs}, u"b"_qs},
        {"a tab left of the front tab", 3, 2, 0, {u"b"_qs, u"c"_qs}, u"c"_qs},
        {"a tab right of the front tab", 3, 0, 2, {u"a"_qs, u"b"_qs}, u"a"_qs},
        {"an index past the end", 2, 0, 5, {u"a"_qs, u"b"_qs}, u"a"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        // first(count) takes the leading names, so count must stay between 1 and 3.
        f.openSheets(QStringList{u"a"_qs, u"b"_qs, u"c"_qs}.first(row.count));
        f.tabs->select(row.front);
        f.tabs->close(row.closing);
        EXPECT_EQ(f.texts(), row.left);
        EXPECT_EQ(f.frontText(), row.frontAfter);
        // The file count still equals count: the closed sheet's file stays on disk, and in the
        // single-tab row the empty sheet that replaces the tab has no file.
        EXPECT_EQ(f.files().size(), size_t(row.count)) << "closing keeps the sheet";
    }
}

TEST(TabsController, APinnedTabDoesNotClose)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs});
    // Pinning b moves it ahead of a, since pinned tabs come first; the assert confirms that order
    // before closing.
    f.tabs->togglePin(1);
    ASSERT_EQ(f.texts(), (QStringList{u"b"_qs, u"a"_qs}));
    f.tabs->select(0);
    // Index 0 is now the pinned b, so the close is refused and a status explains how to unpin.
    f.tabs->close(0);
    EXPECT_EQ(f.texts(), (QStringList{u"b"_qs, u"a"_qs}));
    EXPECT_EQ(f.frontText(), u"b"_qs);
    EXPECT_EQ(f.statuses.last(),
              u"A pinned tab does not close. Unpin it first (right-click the tab)."_qs);
}

TEST(TabsController, PinningMovesTheTabToItsPlaceAndKeepsTheFrontTab)
{
    // front and toggling are indices into the starting order after p is pinned; order and
    // frontAfter are the expected results.
    struct Row {
        const char* name;
        int front;
        int toggling;
        QStringList order;
        QString frontAfter;
    };
    // Starts as p (pinned), a, b, c, d, e.
    const Row rows[] = {
        {"pinning the fourth unpinned tab",
         2,
         4,
         {u"p"_qs, u"d"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"e"_qs},
         u"b"_qs},
        {"pinning the front tab",
         4,
         4,
         {u"p"_qs, u"d"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"e"_qs},
         u"d"_qs},
        {"unpinning the pinned tab",
         3,
         0,
         {u"p"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs},
         u"c"_qs},
        {"an index past the end",
         1,
         9,
         {u"p"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs},
         u"a"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"p"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs});
        // Every row starts with p pinned at index 0.
        f.tabs->togglePin(0);
        f.tabs->select(row.front);
        // In the first row, b (index 2) is in front and d (index 4) is pinned. d moves right after
        // p, b shifts to index 3, and b stays the front tab.
        f.tabs->togglePin(row.toggling);
        EXPECT_EQ(f.texts(), row.order);
        EXPECT_EQ(f.frontText(), row.frontAfter);
        const auto& tabs = f.tabs->tabs();
        // All pinned tabs must precede all unpinned ones after any toggle.
        EXPECT_TRUE(std::is_partitioned(tabs.begin(), tabs.end(),
                                        [](const auto& tab) { return tab->isPinned(); }));
    }
    // A separate case: with p as the only pinned tab, unpinning it leaves it at index 0, unpinned.
    TabsFixture f;
    f.openSheets({u"p"_qs, u"a"_qs, u"b"_qs});
    f.tabs->togglePin(0);
    f.tabs->togglePin(0);
    EXPECT_FALSE(f.at(0).isPinned()) << "unpinning the last pinned tab";
}

TEST(TabsController, OpeningASheetThatIsOpenSelectsItsTab)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs, u"c d e"_qs});
    // The SheetFile is copied by value, so it stays usable after its tab is closed below.
    const SheetFile c = *f.at(2).document().file();
    // Opening a sheet that already has a tab adds no tab; it brings that tab forward and applies
    // the given selection.
    f.tabs->open(c, TextRange{2, 3});
    EXPECT_EQ(f.tabs->tabs().size(), 3);
    EXPECT_EQ(f.tabs->activeIndex(), 2);
    EXPECT_EQ(f.view(f.front()).selectedRange(), (TextRange{2, 3}));

    f.tabs->close(2);
    // After closing, opening the same file reopens it as a new tab at the end, which is index 2
    // again here.
    f.tabs->open(c);
    EXPECT_EQ(f.texts(), (QStringList{u"a"_qs, u"b"_qs, u"c d e"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 2);

    // A file that cannot be read adds no tab, and the status names only the file name.
    f.tabs->open(SheetFile{f.folder + u"/missing.txt"_qs, {}});
    EXPECT_EQ(f.statuses.last(), u"Could not open missing.txt"_qs);
    EXPECT_EQ(f.tabs->tabs().size(), 3);
}

TEST(TabsController, ReopeningTakesTheLastClosedSheetThatStillExists)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs});
    // b's path is kept so its file can be deleted once b sits deepest in the closed stack.
    const QString b = f.url(f.at(1));
    f.tabs->close(1); // b
    f.tabs->close(1); // c
    // Reopening takes c, the most recently closed sheet.
    f.tabs->reopenLastClosed();
    EXPECT_EQ(f.frontText(), u"c"_qs);
    f.tabs->close(f.tabs->activeIndex());
    f.tabs->close(0); // a; the stack is now b, c, a
    // d is the front tab here, so this removes b's file.
    ASSERT_TRUE(QFile::remove(f.url(f.front()) == b ? QString() : b));
    f.tabs->reopenLastClosed();
    // These two calls reopen a and then c, each appended after d.
    f.tabs->reopenLastClosed();
    EXPECT_EQ(f.texts(), (QStringList{u"d"_qs, u"a"_qs, u"c"_qs}));
    // b's file no longer exists, so nothing opens; its entry is still dropped and the stack ends
    // empty.
    f.tabs->reopenLastClosed(); // b is gone
    EXPECT_EQ(f.texts(), (QStringList{u"d"_qs, u"a"_qs, u"c"_qs}));
    EXPECT_TRUE(f.tabs->closedStack().isEmpty());
}

TEST(TabsController, TrashingTheFrontSheetRemovesFileTabAndSearchEntry)
{
    TabsFixture f;
    f.openSheets({u"apples"_qs, u"pears"_qs});
    const QString pears = f.url(f.at(1));
    f.tabs->select(1);
    f.tabs->close(1);
    // The close and reopen put pears back in front through the closed stack before it is trashed.
    f.tabs->reopenLastClosed();
    // found waits for indexing first, so it reflects every update queued so far.
    ASSERT_TRUE(f.found(u"pears"_qs));
    f.tabs->trashActiveSheet();
    EXPECT_FALSE(QFile::exists(pears));
    EXPECT_EQ(f.texts(), QStringList{u"apples"_qs});
    EXPECT_FALSE(f.found(u"pears"_qs));
    EXPECT_EQ(f.statuses.last(), u"Moved to the Trash"_qs);
    // A trashed sheet leaves no closed-stack entry, so this reopens nothing.
    f.tabs->reopenLastClosed();
    EXPECT_EQ(f.texts(), QStringList{u"apples"_qs});
    // The trashed file lands under XDG_DATA_HOME/Trash/files with its own name; section(u'/', -1)
    // takes the last part of the path.
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files/"_qs +
                              pears.section(u'/', -1)));
}

TEST(TabsController, WhatFollowsAnIndexUpdateIsNotUndoneByIt)
{
    struct Row {
        const char* name;
        // then runs right after the long save; gone must be missing from search and kept must be
        // findable.
        std::function<void(TabsFixture&)> then;
        const char* gone;
        const char* kept;
    };
    const Row rows[] = {
        {"trashed", [](TabsFixture& f) { f.tabs->trashActiveSheet(); }, "quince", "apples"},
        {"saved again",
         [](TabsFixture& f) {
             QuendrilTextView& view = TabsFixture::view(f.front());
             // The last 6 characters are "quince", so this replaces that word with "plums".
             view.setSelectedRange({view.length() - 6, view.length()});
             view.insertTyping(u"plums"_qs);
             f.tabs->save(f.front());
         },
         "quince", "plums"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"apples"_qs, u"pears"_qs});
        f.tabs->select(1);
        // Long enough that its update is still being folded when the next step comes.
        f.type(QString(4'000'000, u'q') + u" quince"_qs);
        f.tabs->save(f.front());
        row.then(f);
        EXPECT_FALSE(f.found(QString::fromUtf8(row.gone)));
        EXPECT_TRUE(f.found(QString::fromUtf8(row.kept)));
    }
}

TEST(TabsController, ClosingAnEmptiedSheetMovesItsFileToTheTrash)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"xy"_qs});
    f.tabs->select(1);
    const QString xy = f.url(f.front());
    // Two backward deletes remove "xy" and leave the sheet empty.
    f.view(f.front()).deleteBackward();
    f.view(f.front()).deleteBackward();
    ASSERT_EQ(f.frontText(), QString());
    f.tabs->close(1);
    EXPECT_FALSE(QFile::exists(xy));
    // A sheet trashed on close gets no closed-stack entry.
    EXPECT_FALSE(f.tabs->closedStack().contains(xy));
    EXPECT_FALSE(f.found(u"xy"_qs));
}

// The two ways a sheet's tab goes away, each opening a sheet of `text` first: its tab closes,
// or the quick note holding it ends.
struct WayOut {
    const char* name;
    std::function<Tab&(TabsFixture&)> open;
    // close ends the sheet's tab in its own way; every open puts the sheet's tab at index 1 or in
    // the quick note.
    std::function<void(TabsFixture&)> close;
};

std::vector<WayOut> waysOut(const QString& text)
{
    return {
        {"closing its tab",
         [text](TabsFixture& f) -> Tab& {
             // The second sheet holds text and is selected, so close(1) targets it.
             f.openSheets({u"a"_qs, text});
             f.tabs->select(1);
             return f.front();
         },
         [](TabsFixture& f) { f.tabs->close(1); }},
        {"ending the quick note",
         [text](TabsFixture& f) -> Tab& {
             // restore({}) starts from a single fresh sheet; the note is typed into and saved so
             // it has a file of its own.
             f.tabs->restore({});
             Tab& note = *f.tabs->startQuickNote();
             f.type(note, text);
             f.tabs->save(note);
             return note;
         },
         [](TabsFixture& f) { f.tabs->endQuickNote(false); }},
    };
}

// The Trash refuses the emptied sheet: its file stays in the notes folder with its last text,
// so search must still find it (no file event would put it back before the next launch).
TEST(TabsController, AnEmptiedSheetTheTrashRefusesStaysSearchable)
{
    for (const WayOut& row : waysOut(u"xy zebra"_qs)) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        Tab& tab = row.open(f);
        const QString url = f.url(tab);
        ASSERT_TRUE(f.found(u"zebra"_qs));
        // The refusal lasts only for this scope, and it begins after the first search so the sheet
        // was indexed normally.
        const TrashRefused refused(f.temp);
        // Eight deletes clear "xy zebra", which is 8 characters long.
        for (int i = 0; i < 8; ++i)
            f.view(tab).deleteBackward();
        ASSERT_EQ(tab.editor().storage(), QString());
        row.close(f);
        // The file still holds the last saved text, because the empty text was never written over
        // it.
        EXPECT_EQ(f.fileText(url), u"xy zebra"_qs);
        EXPECT_TRUE(f.found(u"zebra"_qs));
    }
}

TEST(TabsController, ClosingAnEmptiedSheetLeavesAVersionWrittenElsewhereInPlace)
{
    // The other program's write has not been taken in yet: its event is still on the way.
    for (const WayOut& row : waysOut(u"xy"_qs)) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        Tab& tab = row.open(f);
        const QString url = f.url(tab);
        f.view(tab).deleteBackward();
        f.view(tab).deleteBackward();
        ASSERT_EQ(tab.editor().storage(), QString());
        QFile file(url);
        // The file is overwritten on disk without the controller's knowledge, as another program
        // would do it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("theirs");
        file.close();
        row.close(f);
        // Closing the emptied tab must neither trash nor overwrite the newer contents.
        EXPECT_EQ(f.fileText(url), u"theirs"_qs);
    }
}

TEST(TabsController, OldTabsCloseAfterDaysOfWritingButNotTheOnesThatMustStay)
{
    Settings settings;
    TabsFixture f(settings);
    f.openSheets({u"front"_qs, u"old"_qs, u"pinned"_qs, u"emptied"_qs, u"unsaved"_qs, u""_qs});
    f.tabs->togglePin(2); // pinned, front, old, emptied, unsaved, (new)
    f.tabs->select(4);
    // " more" is typed into "unsaved" without a save.
    f.type(u" more"_qs);
    f.tabs->select(3);
    // Deleting 1..7 of "emptied" leaves "e", and the second delete removes it.
    f.view(f.front()).setSelectedRange({1, 7});
    f.view(f.front()).deleteBackward();
    f.view(f.front()).deleteBackward(); // emptied without the clear rule
    f.tabs->select(2);
    // Selecting old before front touches both tabs before the days of writing begin.
    f.tabs->select(1);
    ASSERT_EQ(f.texts(), (QStringList{u"pinned"_qs, u"front"_qs, u"old"_qs, u""_qs,
                                      u"unsaved more"_qs, u""_qs}));
    // A later edit to "unsaved", then four days of writing in the front tab.
    f.type(f.at(4), u"!"_qs);
    // Days 5 through 8 each get one "." in the front tab, so it reads "front....".
    for (int day = 5; day <= 8; ++day) {
        f.clock = QDateTime(QDate(2024, 3, day), QTime(9, 0));
        f.type(u"."_qs);
    }
    f.clock = QDateTime(QDate(2024, 3, 9), QTime(9, 0));
    const QString old = f.url(f.at(2));

    f.tabs->apply(Settings{.closeTabsAfterDays = 0}, f.tabs->theme());
    // A setting of 0 turns the closing off.
    EXPECT_EQ(f.tabs->closeOldTabs(), 0) << "the setting 0";
    f.tabs->apply(settings, f.tabs->theme());
    // The two tabs closed are "old" and the trailing new empty sheet. The pinned tab, the front
    // tab, the emptied sheet and "unsaved" stay.
    EXPECT_EQ(f.tabs->closeOldTabs(), 2);
    EXPECT_EQ(f.texts(), (QStringList{u"pinned"_qs, u"front...."_qs, u""_qs, u"unsaved more!"_qs}));
    EXPECT_EQ(f.frontText(), u"front...."_qs);
    // Closing an old tab keeps its file unchanged and pushes it on the closed stack, which the
    // reopen below takes.
    EXPECT_EQ(f.fileText(old), u"old"_qs);
    f.tabs->reopenLastClosed();
    EXPECT_EQ(f.frontText(), u"old"_qs);
}

TEST(TabsController, RestoringKeepsTheChosenFrontAndPinnedTabsFirst)
{
    TabsFixture f;
    f.openSheets({u"a"_qs, u"b"_qs, u"c"_qs});
    // All rows restore the same three sheets, on the same fixture, which is not rebuilt per row.
    const QString a = f.url(f.at(0)), b = f.url(f.at(1)), c = f.url(f.at(2));
    struct Row {
        const char* name;
        QList<TabState> tabs;
        int active;
        QStringList order;
        QString front;
    };
    // In the second row, the pinned c moves ahead of a and b, while b stays in front. In the
    // fourth row, active 3 lies past the single tab.
    const Row rows[] = {
        {"the front tab's file is gone: the nearest earlier tab",
         {{a, 0, 0, false, {}}, {b, 0, 0, false, {}}},
         1,
         {u"a"_qs, u"b"_qs},
         u"b"_qs},
        {"an unpinned tab before a pinned one",
         {{a, 0, 0, false, {}}, {b, 0, 0, false, {}}, {c, 0, 0, true, {}}},
         1,
         {u"c"_qs, u"a"_qs, u"b"_qs},
         u"b"_qs},
        {"nothing readable leaves one empty sheet",
         {{f.folder + u"/gone.txt"_qs, 0, 0, false, {}}},
         0,
         {u""_qs},
         u""_qs},
        {"an entry without a path is an empty sheet", {{{}, 0, 0, true, {}}}, 3, {u""_qs}, u""_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState state;
        state.tabs = row.tabs;
        state.activeIndex = row.active;
        f.tabs->restore(state);
        EXPECT_EQ(f.texts(), row.order);
        EXPECT_EQ(f.frontText(), row.front);
    }
    AppState state;
    // The TabState's 3 exceeds the one-character text "c"; the saved state below expects 1, which
    // the test marks as a clamped caret.
    state.tabs = {{c, 3, 0, true, u"2024-01-02"_qs}};
    state.writingDays = {u"2024-01-01"_qs};
    f.tabs->restore(state);
    f.clock = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    const AppState saved = f.tabs->currentState(u"{{0, 0}, {10, 10}}"_qs);
    // The date is replaced by the clock's day, 2024-03-05, while writingDays keeps its old entry.
    EXPECT_EQ(saved.tabs, (QList<TabState>{{c, 1, 0, true, u"2024-03-05"_qs}})) << "caret clamped";
    EXPECT_EQ(saved.writingDays, QStringList{u"2024-01-01"_qs});
    EXPECT_EQ(saved.windowFrame, u"{{0, 0}, {10, 10}}"_qs);
}

TEST(TabsController, AQuickNoteWithTextBecomesTheLastTab)
{
    TabsFixture f;
    f.openSheets({u"a"_qs});
    const auto note = f.tabs->startQuickNote();
    // A second start returns the same note and creates no new one.
    EXPECT_EQ(f.tabs->startQuickNote(), note) << "a second start gives the same note";
    EXPECT_FALSE(note->editor().settings().lineNumbers);
    f.type(*note, u"note"_qs);
    f.type(*note, u"!"_qs);
    // Ending with true moves the note in as the last tab and puts it in front at index 1.
    EXPECT_EQ(f.tabs->endQuickNote(true), note);
    EXPECT_EQ(f.texts(), (QStringList{u"a"_qs, u"note!"_qs}));
    EXPECT_EQ(f.tabs->activeIndex(), 1);
    EXPECT_EQ(f.tabs->quickTab(), nullptr);
    f.view(*note).undo();
    // One undo empties the note, so its undo history moved into the tab with it.
    EXPECT_EQ(note->editor().storage(), QString()) << "the undo history came along";
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(TabsController, AnEmptyQuickNoteAddsNoTabAndNoFile)
{
    struct Row {
        const char* name;
        // frontIsEmptyNew skips typing into the front sheet, so it stays new and empty.
        bool frontIsEmptyNew;
        bool inFront;
        int tabsAfter;
    };
    const Row rows[] = {
        {"not in front", false, false, 1},
        {"in front adds an empty sheet", false, true, 2},
        {"in front reuses an empty new front sheet", true, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.tabs->restore({});
        // Otherwise the front sheet gets "a" and is saved, giving it a file.
        if (!row.frontIsEmptyNew) {
            f.type(u"a"_qs);
            f.tabs->save(f.front());
        }
        const auto note = f.tabs->startQuickNote();
        f.type(*note, u"xy"_qs);
        // The note is saved with "xy" and then emptied, so it had a file before it ended.
        f.tabs->save(*note);
        f.view(*note).deleteBackward();
        f.view(*note).deleteBackward();
        const auto front = f.tabs->endQuickNote(row.inFront);
        EXPECT_EQ(f.tabs->tabs().size(), row.tabsAfter);
        EXPECT_EQ(front != nullptr, row.inFront);
        if (row.inFront) {
            EXPECT_EQ(f.frontText(), QString());
        }
        // Only the front sheet's file may remain, and none at all when the front sheet was empty
        // and new.
        EXPECT_EQ(f.files().size(), row.frontIsEmptyNew ? 0u : 1u) << "the note's file went";
    }
}

TEST(TabsController, TheQuickNoteLookHasNoNumbersWrapsAndASmallMargin)
{
    Settings settings;
    settings.lineNumbers = true;
    settings.wordWrap = false;
    struct Row {
        std::optional<double> margin;
        double expected;
    };
    // The rows give the margin expected from the theme margin: none gives 6, while 40 and -3 land
    // at 20 and 0, and 12 stays 12.
    for (const Row& row : {Row{std::nullopt, 6}, Row{40, 20}, Row{-3, 0}, Row{12, 12}}) {
        Theme theme = BuiltInThemes::mariana();
        theme.margin = row.margin;
        const auto [look, themed] = TabsController::quickNoteLook(settings, theme);
        EXPECT_FALSE(look.lineNumbers);
        EXPECT_TRUE(look.wordWrap);
        EXPECT_EQ(themed.margin, row.expected);
        EXPECT_EQ(look.fontSize, settings.fontSize);
    }
}

TEST(TabsController, TooltipsTellTheSheetsStart)
{
    TabsFixture f;
    f.tabs->restore({});
    EXPECT_EQ(f.tabs->tooltip(f.front()), u"New sheet, not saved yet"_qs);
    f.type(u"x"_qs);
    f.tabs->save(f.front());
    // The fixture's clock starts at 09:00 on 4 March 2024, a Monday, and that save time becomes
    // the tooltip.
    EXPECT_EQ(f.tabs->tooltip(f.front()), u"Monday 4 March 2024, 09:00:00"_qs);
}

} // namespace

// At launch the tabs read their sheets before the folder's watcher starts: a change between the
// two comes with no event, and only a look at every open file finds it.
TEST(TabsController, CheckingTheOpenFilesTakesInWhatChangedUnseen)
{
    TabsFixture f;
    const QString changed = f.temp.write(u"notes/2024-01-01 09.00.00.txt"_qs, "as left");
    const QString same = f.temp.write(u"notes/2024-01-02 09.00.00.txt"_qs, "untouched");
    AppState state;
    state.tabs = {{changed, 0, 0, false, {}}, {same, 0, 0, false, {}}};
    f.tabs->restore(state);
    // The file changes after restore, with no event to report it.
    f.temp.write(u"notes/2024-01-01 09.00.00.txt"_qs, "as the other computer left it");
    f.tabs->checkOpenFiles();
    // EXPECT_EVENTUALLY is used because the new text need not be in place when checkOpenFiles
    // returns.
    EXPECT_EVENTUALLY(f.texts() ==
                      (QStringList{u"as the other computer left it"_qs, u"untouched"_qs}));
    // Taking in the change must not write the sheet out again as a second file.
    EXPECT_EQ(f.files().size(), 2u) << "nothing kept twice";
}

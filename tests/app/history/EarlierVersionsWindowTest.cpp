/*
 * Tests the window that lists a sheet's kept versions, shows the chosen one beside the current
 * text with changed lines marked, and copies or restores it. WindowFixture adds a HistoryStore in
 * the temp folder to TabsFixture and attaches it to the tabs controller; keep() records a version
 * of the front sheet's file at a given time. Each test opens sheets, keeps versions relative to
 * the fixture clock, and builds the window for the first tab. It then chooses a row and checks the
 * titles, line marks, clipboard, the tab's text or the file on disk. Two tests build the window
 * through open() and close it through the window itself.
 */
#include "QuendrilPad/history/EarlierVersionsWindow.h"

#include "../session/TabsFixture.h"

#include "QuendrilCore/history/HistoryStore.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

struct WindowFixture : TabsFixture {
    std::shared_ptr<HistoryStore> history =
        std::make_shared<HistoryStore>(temp.filePath(u"History"_qs), QTimeZone::systemTimeZone(),
                                       SheetEncryption::off(), 200'000'000);

    WindowFixture() { tabs->setHistory(history); }
    void keep(const QString& text, const QDateTime& time)
    {
        // The result of keep is dereferenced and must be true. A fatal assertion in a helper only
        // returns from the helper, so the test itself goes on after a failed keep.
        ASSERT_TRUE(*history->keep(url(front()), text, time, HistoryStore::Moment::clear));
    }
};

TEST(EarlierVersionsWindow, ListsVersionsNewestFirstAndMarksWhatChangedSince)
{
    WindowFixture f;
    f.openSheets({u"intro\nthe paragraph\nend"_qs});
    f.keep(u"intro\nan older paragraph\nend"_qs, f.clock.addDays(-1));
    f.keep(u"intro\nend"_qs, f.clock.addSecs(-60));

    EarlierVersionsWindow window(*f.tabs, f.tabs->tabs().first(), std::nullopt);
    const QStringList rows = window.rowTitles();
    ASSERT_EQ(rows.size(), 2);
    // Rows come newest first. The newest version is "intro\nend": 5 + 1 + 3 = 9 bytes, kept 60 s
    // before the fixture clock. The day-old one is 5 + 1 + 18 + 1 + 3 = 28 bytes.
    EXPECT_EQ(rows[0], u"Today 08:59 · 9 bytes"_qs);
    EXPECT_TRUE(rows[1].endsWith(u" 09:00 · 28 bytes"_qs)) << rows[1].toStdString();

    window.choose(0);
    EXPECT_EQ(window.chosenText(), u"intro\nend"_qs);
    EXPECT_EQ(window.markedEarlier(), QList<qsizetype>{});
    EXPECT_EQ(window.markedNow(), QList<qsizetype>{1});
    window.choose(1);
    EXPECT_EQ(window.markedEarlier(), QList<qsizetype>{1});
    EXPECT_EQ(window.markedNow(), QList<qsizetype>{1});
}

TEST(EarlierVersionsWindow, RestoreIsOneUndoStepAndCopyTakesTheVersion)
{
    WindowFixture f;
    f.openSheets({u"lost paragraph\nkept"_qs});
    f.keep(f.frontText(), f.clock.addSecs(-600));
    // Deleted by mistake, a key at a time, and saved.
    for (int i = 0; i < 15; ++i) {
        f.view(f.front()).setSelectedRange({0, 0});
        f.view(f.front()).deleteForward();
    }
    f.tabs->save(f.front());
    ASSERT_EQ(f.frontText(), u"kept"_qs);

    EarlierVersionsWindow window(*f.tabs, f.tabs->tabs().first(), std::nullopt);
    window.choose(0);
    window.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), u"lost paragraph\nkept"_qs);
    // Restore replaces the text of the same open sheet; the save and the undo and redo below show
    // that the file gets it and that the whole replacement is one step.
    window.restore();
    EXPECT_EQ(f.frontText(), u"lost paragraph\nkept"_qs);
    EXPECT_EQ(f.url(f.front()), f.url(f.at(0))) << "the same sheet, not a new one";
    f.tabs->save(f.front());
    EXPECT_EQ(f.fileText(f.url(f.front())), u"lost paragraph\nkept"_qs);

    f.view(f.front()).undo();
    EXPECT_EQ(f.frontText(), u"kept"_qs) << "one undo takes the whole restore back";
    f.view(f.front()).redo();
    EXPECT_EQ(f.frontText(), u"lost paragraph\nkept"_qs);
}

TEST(EarlierVersionsWindow, RestoreNeverGoesIntoAnotherSheetTheTabMovedOnTo)
{
    WindowFixture f;
    f.openSheets({u"sheet A now"_qs});
    f.keep(u"sheet A before"_qs, f.clock.addSecs(-600));
    const QString a = f.url(f.front());
    EarlierVersionsWindow window(*f.tabs, f.tabs->tabs().first(), std::nullopt);
    window.choose(0);
    ASSERT_EQ(window.chosenText(), u"sheet A before"_qs);

    f.selectAllAndType(f.front(), u"B"_qs); // the tab now holds a new sheet
    // The window was opened for sheet A, but the tab now holds B, so restore must leave the tab
    // alone and must not write A's old text over A's file.
    window.restore();
    EXPECT_EQ(f.frontText(), u"B"_qs);
    EXPECT_EQ(f.fileText(a), u"sheet A now"_qs);
    EXPECT_TRUE(window.rowTitles().isEmpty()) << "listed again: the new sheet has no versions";
}

// The text views start a block at characters the editor and the line diff read as no break.
TEST(EarlierVersionsWindow, MarksLandOnTheirLinesPastCharactersTheTextViewBreaksAt)
{
    // Collects the block text under each extra selection of the named text view. When no view has
    // that name it returns one message naming it, so the comparison fails and shows which view was
    // missing.
    const auto markedTexts = [](EarlierVersionsWindow& window, const QString& name) {
        QStringList texts;
        const auto* view = window.findChild<QPlainTextEdit*>(name);
        if (!view)
            return QStringList{u"no view "_qs + name};
        for (const QTextEdit::ExtraSelection& selection : view->extraSelections())
            texts << selection.cursor.block().text();
        return texts;
    };
    struct Row {
        const char* name;
        QChar character;
    };
    const Row rows[] = {
        {"paragraph separator", QChar::ParagraphSeparator},
        {"frame start", QChar(0xFDD0)},
        {"frame end", QChar(0xFDD1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString earlier = u"a"_qs + row.character + u"b\nc"_qs;
        WindowFixture f;
        f.openSheets({u"a"_qs + row.character + u"b\nC"_qs});
        f.keep(earlier, f.clock.addSecs(-60));

        EarlierVersionsWindow window(*f.tabs, f.tabs->tabs().first(), std::nullopt);
        window.choose(0);
        ASSERT_EQ(window.chosenText(), earlier);
        EXPECT_EQ(markedTexts(window, u"earlierText"_qs), QStringList{u"c"_qs});
        EXPECT_EQ(markedTexts(window, u"nowText"_qs), QStringList{u"C"_qs});
        window.restore();
        EXPECT_EQ(f.frontText(), earlier) << "the character itself, not what stands in for it";
    }
}

TEST(EarlierVersionsWindow, CompareShowsTheOtherAppsVersionFirst)
{
    WindowFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    f.type(u" unsaved"_qs);
    std::optional<SheetFile> theirs;
    // The fixture has unsaved typing in the tab when the file changes on disk, so the controller
    // keeps both and hands over the other app's file here.
    f.tabs->onKeptBoth = [&](const TabsController::TabPointer&, const SheetFile& file) {
        theirs = file;
    };
    f.temp.shell(u"printf 'theirs' > '"_qs + url + u"'"_qs);
    f.tabs->fileChanged(url);
    ASSERT_TRUE(theirs);

    EarlierVersionsWindow* window = EarlierVersionsWindow::open(*f.tabs, f.front(), theirs);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->rowTitles().isEmpty());
    EXPECT_TRUE(window->rowTitles().first().startsWith(u"Other app's version"_qs));
    EXPECT_EQ(window->chosenText(), u"theirs"_qs);
    EXPECT_EQ(window->markedEarlier(), QList<qsizetype>{0});
    EXPECT_EQ(window->markedNow(), QList<qsizetype>{0});
    // Its title names the file; the list is wide enough to show it.
    const auto* list = window->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    // The list's visible width must be at least what column 0 needs, so the first row's title is
    // not cut off.
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    window->close();
}

TEST(EarlierVersionsWindow, EscapeAndCtrlWCloseIt)
{
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_W),
                                       QKeyCombination(Qt::Key_Escape)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        WindowFixture f;
        f.openSheets({u"mine"_qs});
        const QPointer<EarlierVersionsWindow> window =
            EarlierVersionsWindow::open(*f.tabs, f.front(), std::nullopt);
        ASSERT_TRUE(window);
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window->findChild<QListWidget*>(), keys.key(), keys.keyboardModifiers());
        // The window may hide or delete itself on close; the QPointer is null once it is deleted,
        // so this check covers both.
        EXPECT_FALSE(window && window->isVisible());
        // Deleting a null pointer does nothing, so this also cleans up after the window has
        // already deleted itself.
        delete window.data();
    }
}

} // namespace

#include "QuendrilPad/session/TabsController.h"

#include "Eventually.h"
#include "TabsFixture.h"

#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilPad/history/EarlierVersionsWindow.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A tabs controller that keeps versions in the fixture's throwaway folder.
struct HistoryFixture : TabsFixture {
    std::shared_ptr<HistoryStore> history =
        std::make_shared<HistoryStore>(temp.filePath(u"History"_qs), QTimeZone::systemTimeZone(),
                                       SheetEncryption::off(), 200'000'000);

    HistoryFixture() { tabs->setHistory(history); }

    QStringList versions(const QString& url) const
    {
        QStringList texts;
        for (const HistoryVersion& version : history->versions(url))
            texts.append(history->read(version).value_or(u"<did not open>"_qs));
        return texts;
    }
    void later(int minutes) { clock = clock.addSecs(60 * minutes); }
};

QString inTrash(const QString& url)
{
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files/"_qs + url.section(u'/', -1);
}

TEST(TabHistory, VersionsAppearAtTheMomentsAndNotOnEveryKeystroke)
{
    HistoryFixture f;
    f.openSheets({u"first"_qs});
    const QString url = f.url(f.front());
    EXPECT_TRUE(f.versions(url).isEmpty()) << "a new sheet has nothing before it";

    QStringList expected{u"first"_qs};
    // A key at a time, each saved, over four minutes: one version, of the text before them.
    for (const char* key : {"a", "b", "c", "d"}) {
        f.type(QString::fromLatin1(key));
        f.tabs->save(f.front());
        f.later(1);
    }
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected);

    // After the pause, the autosave on the writer thread keeps the next one.
    f.later(2);
    f.type(u" e"_qs);
    ASSERT_EVENTUALLY(f.fileText(url) == u"firstabcd e"_qs);
    expected.prepend(u"firstabcd"_qs);
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected);
    ASSERT_EVENTUALLY(!f.front().isWriting());

    // Another program's change taken over, a minute later: kept at once.
    f.later(1);
    f.temp.shell(u"printf 'theirs' > '"_qs + url + u"'"_qs);
    f.tabs->fileChanged(url);
    ASSERT_EQ(f.frontText(), u"theirs"_qs);
    expected.prepend(u"firstabcd e"_qs);
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected);

    // A clear starts a new sheet: the old text is kept again only if it differs from the newest.
    f.type(u" and mine"_qs);
    f.tabs->save(f.front());
    f.later(1);
    f.selectAllAndType(f.front(), u"x"_qs);
    ASSERT_NE(f.url(f.front()), url);
    expected.prepend(u"theirs and mine"_qs);
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected);

    // And a sheet going to the Trash.
    f.tabs->open(f.store->sheetFile(url));
    f.type(u"!"_qs);
    f.tabs->save(f.front());
    f.later(1);
    f.tabs->trashActiveSheet();
    ASSERT_FALSE(QFile::exists(url));
    expected.prepend(u"theirs and mine!"_qs);
    // Found by the creation time the file keeps in the Trash; its old name is free for a new one.
    EXPECT_EVENTUALLY_EQ(f.versions(inTrash(url)), expected);
    EXPECT_EQ(f.versions(url), QStringList());
}

// A sheet another program keeps rewriting (a log, a sync tool's refreshes) must not fill the
// disk with versions: what it only appends to loses nothing, and its own text replaced by its
// next is kept once a pause is over. The user's text replaced is always kept.
TEST(TabHistory, AnotherProgramsRewritesKeepVersionsAfterAPauseAndAppendsNone)
{
    HistoryFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    const auto rewrite = [&](const QString& text) {
        f.temp.shell(u"printf '"_qs + text + u"' > '"_qs + url + u"'"_qs);
        f.tabs->fileChanged(url);
        // The second of two changes within a second is taken in a moment later.
        ASSERT_EVENTUALLY(f.frontText() == text);
        f.later(1);
    };
    rewrite(u"theirs"_qs);
    QStringList expected{u"mine"_qs};
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected); // the user's text: at once
    rewrite(u"theirs, and more"_qs);
    rewrite(u"theirs, and more again"_qs);
    rewrite(u"their second"_qs);
    rewrite(u"their third"_qs);
    f.tabs->waitForHistory();
    EXPECT_EQ(f.versions(url), expected) << "appends lose nothing; theirs replaced waits";
    f.later(5);
    rewrite(u"their fourth"_qs);
    expected.prepend(u"their third"_qs);
    EXPECT_EVENTUALLY_EQ(f.versions(url), expected);
}

TEST(TabHistory, ClosingAnEmptiedSheetKeepsItsLastTextBeforeTheTrash)
{
    HistoryFixture f;
    f.openSheets({u"keep"_qs, u"me"_qs});
    const QString url = f.url(f.at(1));
    f.tabs->select(1);
    f.later(1);
    f.view(f.front()).deleteBackward();
    f.view(f.front()).deleteBackward();
    f.tabs->close(1);
    ASSERT_FALSE(QFile::exists(url));
    EXPECT_EVENTUALLY_EQ(f.versions(inTrash(url)), QStringList{u"me"_qs});
}

// A move to the Trash that fails leaves the history as it was: it still knows the sheet by its
// path, so once another program replaces the file, the versions are found again.
TEST(TabHistory, AMoveToTheTrashThatFailsKeepsTheSheetsPathInItsHistory)
{
    HistoryFixture f;
    f.openSheets({u"keep"_qs, u"me"_qs});
    const QString url = f.url(f.at(1));
    f.tabs->select(1);
    f.type(u"!"_qs);
    f.tabs->save(f.front());
    ASSERT_EVENTUALLY(f.versions(url) == QStringList{u"me"_qs});
    {
        const TrashRefused refused(f.temp);
        f.later(1);
        for (int i = 0; i < 3; ++i)
            f.view(f.front()).deleteBackward();
        f.tabs->close(1);
        f.tabs.reset(); // the writer's queue done
    }
    ASSERT_EQ(f.fileText(url), u"me!"_qs);
    ASSERT_TRUE(QFile::remove(url));
    f.temp.shell(u"printf 'theirs' > '"_qs + url + u"'"_qs);
    EXPECT_EQ(f.versions(url), QStringList{u"me"_qs});
}

TEST(TabHistory, RestoringAnEarlierVersionKeepsTheTextItReplacesWithinThePause)
{
    HistoryFixture f;
    f.openSheets({u"first"_qs});
    const QString url = f.url(f.front());
    f.type(u" draft"_qs);
    f.tabs->save(f.front());
    f.later(6);
    f.type(u" and the part worth keeping"_qs);
    f.tabs->save(f.front());
    ASSERT_EVENTUALLY(f.versions(url) == (QStringList{u"first draft"_qs, u"first"_qs}));

    // A minute on, well within the pause that holds back the next save's version.
    f.later(1);
    EarlierVersionsWindow window(*f.tabs, f.tabs->tabs().first(), std::nullopt);
    window.choose(1);
    ASSERT_EQ(window.chosenText(), u"first"_qs);
    window.restore();
    f.tabs->save(f.front());
    ASSERT_EQ(f.fileText(url), u"first"_qs);
    EXPECT_EVENTUALLY_EQ(f.versions(url), (QStringList{u"first draft and the part worth keeping"_qs,
                                                       u"first draft"_qs, u"first"_qs}));
}

TEST(TabHistory, AFullOrHangingHistoryDiskNeverFailsNorHoldsUpTheSheetsSave)
{
    static const SystemCalls full = [] {
        SystemCalls calls = SystemCalls::kernel();
        calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        return calls;
    }();
    static const SystemCalls hanging = [] {
        SystemCalls calls = SystemCalls::kernel();
        calls.fdatasync = [](int file) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            return ::fdatasync(file);
        };
        return calls;
    }();
    struct Row {
        const char* name;
        const SystemCalls& calls;
        int versions;
    };
    const Row rows[] = {{"full", full, 0}, {"hanging on every flush", hanging, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistoryFixture f;
        f.history->setSystemCalls(row.calls);
        f.openSheets({u"one"_qs});
        const QString url = f.url(f.front());
        for (int i = 0; i < 3; ++i) {
            f.later(10);
            f.type(u" more"_qs);
            // An autosave on its way when the window asks for the save (a tab switch does): it
            // must not wait behind the version the last save handed to the history.
            f.tabs->autosave(f.front());
            QElapsedTimer saving;
            saving.start();
            f.tabs->save(f.front());
            EXPECT_LT(saving.elapsed(), 300);
            EXPECT_EQ(f.fileText(url), u"one"_qs + u" more"_qs.repeated(i + 1));
        }
        f.tabs.reset(); // waits for the writer
        EXPECT_TRUE(f.failureChanges.isEmpty());
        EXPECT_TRUE(f.statuses.isEmpty());
        EXPECT_EQ(f.versions(url).size(), row.versions);
    }
}

TEST(TabHistory, WithoutAHistoryNothingIsKept)
{
    TabsFixture f;
    f.openSheets({u"one"_qs});
    f.clock = f.clock.addSecs(600);
    f.type(u" two"_qs);
    f.tabs->save(f.front());
    f.tabs->trashActiveSheet();
    EXPECT_FALSE(QFile::exists(f.temp.filePath(u"History"_qs)));
}

} // namespace

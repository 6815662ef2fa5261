#include "QuendrilPad/session/TabsController.h"

#include "Eventually.h"
#include "TabsFixture.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/sheets/NotebookLoader.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

// A sync tool at work in a real notes folder: the folder watcher and the loader bring its changes
// to the tabs, as in the application.
namespace {

struct SyncedFolder : TabsFixture {
    NotebookLoader loader{store, index};
    QStringList logLines;

    SyncedFolder()
    {
        Log::setSink([this](LogCategory, const QString& line) { logLines.append(line); });
        bool loaded = false;
        loader.start([this](const QString& url) { tabs->fileChanged(url); },
                     [&loaded](qsizetype) { loaded = true; });
        EXPECT_EVENTUALLY(loaded);
    }
    ~SyncedFolder() { Log::setSink({}); }

    qsizetype reloads() const
    {
        return std::count_if(logLines.begin(), logLines.end(), [](const QString& line) {
            return line.startsWith(u"outside change: reloaded"_qs);
        });
    }
    // Runs a shell script in the notes folder in the background, as the sync tool would, while
    // the event loop goes on; `during` runs every `every` ms meanwhile.
    void runTool(const QString& script, const std::function<void()>& during = {}, int every = 0)
    {
        QProcess tool;
        tool.setWorkingDirectory(folder);
        tool.start(u"/bin/sh"_qs, {u"-ec"_qs, script});
        ASSERT_TRUE(tool.waitForStarted());
        QElapsedTimer tick;
        tick.start();
        while (tool.state() != QProcess::NotRunning) {
            QTest::qWait(20);
            if (during && tick.elapsed() >= every) {
                during();
                tick.restart();
            }
        }
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // Lets the last events arrive and be handled, and the tabs save.
    void settle()
    {
        QTest::qWait(4500);
        tabs->saveAll();
    }
};

// Replaces the sheet 40 times in two seconds the way Syncthing brings in a new version: a
// temporary file renamed over it.
QString renameStorm(const QString& url)
{
    return u"F='"_qs + url.section(u'/', -1) +
           u"'; for i in $(seq 1 40); do printf \"version $i\" > \".syncthing.$F.tmp\"; "
           u"mv \".syncthing.$F.tmp\" \"$F\"; sleep 0.05; done"_qs;
}

} // namespace

TEST(OutsideChanges, ARenameStormReloadsACleanTabAFewTimes)
{
    SyncedFolder f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    f.runTool(renameStorm(url));
    EXPECT_EVENTUALLY_EQ(f.frontText(), u"version 40"_qs);
    f.settle();
    EXPECT_EQ(f.frontText(), u"version 40"_qs);
    EXPECT_GE(f.reloads(), 1);
    EXPECT_LE(f.reloads(), 4) << f.logLines.join(u'\n').toStdString();
    EXPECT_EQ(f.fileTexts(), QStringList{u"version 40"_qs});
    EXPECT_TRUE(f.statuses.isEmpty());
}

TEST(OutsideChanges, ARenameStormNeverLosesTextTypedMeanwhile)
{
    SyncedFolder f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    f.type(u" unsaved"_qs);
    int typed = 0;
    // Pauses between words let the tab save, so a replacement can find its text saved.
    f.runTool(
        renameStorm(url), [&] { f.type(u" "_qs + QString::number(++typed)); }, 700);
    f.settle();
    QString expected = u"mine unsaved"_qs;
    for (int i = 1; i <= typed; ++i)
        expected += u" "_qs + QString::number(i);
    EXPECT_EQ(f.frontText(), expected) << "the tab kept every word typed";
    const QStringList texts = f.fileTexts();
    EXPECT_TRUE(texts.contains(expected)) << texts.join(u" | "_qs).toStdString();
    EXPECT_TRUE(texts.contains(u"version 40"_qs)) << texts.join(u" | "_qs).toStdString();
    EXPECT_LE(f.reloads(), 4) << f.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(f.found(u"unsaved"_qs));
    EXPECT_LE(texts.size(), 3) << "no copy per replacement: "
                               << texts.join(u" | "_qs).toStdString();
}

TEST(OutsideChanges, ASheetDeletedElsewhereKeepsItsTextAndIsWrittenAgain)
{
    SyncedFolder f;
    f.openSheets({u"mine"_qs, u"other"_qs});
    const QString url = f.url(f.front());
    f.runTool(u"rm '"_qs + url.section(u'/', -1) + u"'"_qs);
    ASSERT_EVENTUALLY(!f.found(u"mine"_qs));
    QTest::qWait(300);
    EXPECT_EQ(f.frontText(), u"mine"_qs);
    EXPECT_FALSE(QFile::exists(url));

    f.type(u" again"_qs);
    EXPECT_EVENTUALLY_EQ(f.fileText(url), u"mine again"_qs);
    EXPECT_EVENTUALLY(f.found(u"again"_qs));
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(OutsideChanges, ATabFollowsItsSheetRenamedElsewhereWhenTheTextIsTheSame)
{
    const struct {
        const char* name;
        const char* script; // $F is the sheet's name
        bool follows;
    } rows[] = {
        {"renamed", "mv \"$F\" renamed.txt", true},
        {"copied, then the old one removed", "cp \"$F\" renamed.txt && rm \"$F\"", true},
        {"renamed with other text", "printf theirs > renamed.txt && rm \"$F\"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SyncedFolder f;
        f.openSheets({u"mine"_qs});
        const QString url = f.url(f.front());
        const QString renamed = f.folder + u"/renamed.txt"_qs;
        f.runTool(u"F='"_qs + url.section(u'/', -1) + u"'; "_qs + QString::fromUtf8(row.script));
        QTest::qWait(600);
        EXPECT_EQ(f.frontText(), u"mine"_qs);
        EXPECT_EQ(f.url(f.front()) == renamed, row.follows);

        f.type(u"!"_qs);
        f.tabs->save(f.front());
        if (row.follows) {
            EXPECT_EQ(f.fileText(renamed), u"mine!"_qs);
            EXPECT_FALSE(QFile::exists(url)) << "the old name is not made again";
        } else {
            EXPECT_EQ(f.fileText(url), u"mine!"_qs);
            EXPECT_EQ(f.fileText(renamed), u"theirs"_qs);
        }
        EXPECT_EQ(f.files().size(), 1u + (row.follows ? 0 : 1));
    }
}

// A rescan after the watcher overflowed reports every file of the folder at once; while a tab's
// file has vanished, each must be read once, not once per file that came before it.
TEST(OutsideChanges, ATabWaitingForItsRenameReadsEachArrivalOnce)
{
    TabsFixture f;
    f.openSheets({u"mine"_qs});
    const QString url = f.url(f.front());
    ASSERT_TRUE(QFile::remove(url));
    f.tabs->fileChanged(url);
    constexpr int arrivals = 300;
    QStringList others;
    for (int i = 0; i < arrivals; ++i)
        others.append(f.temp.write(u"notes/other %1.txt"_qs.arg(i), QByteArray("other ") +
                                                                       QByteArray::number(i)));
    const QString renamed = f.temp.write(u"notes/renamed.txt"_qs, "mine");
    int reads = 0;
    f.store->setAfterRead([&reads](const QString&) { ++reads; });
    for (const QString& other : others)
        f.tabs->fileChanged(other);
    f.tabs->fileChanged(others.first()); // the same file again
    f.tabs->fileChanged(renamed);
    f.store->setAfterRead({});
    EXPECT_LE(reads, arrivals + 2);
    EXPECT_EQ(f.url(f.front()), renamed) << "the rename is still followed";
}

TEST(OutsideChanges, TheTextATabTakesInIsTheIndexsLastWord)
{
    const struct {
        const char* name;
        const char* typed;   // unsaved text after "mine"
        const char* earlier; // a version the tab took in just before theirs, if any
        const char* theirs;
    } rows[] = {
        {"taken over by a clean tab", "", nullptr, "theirs at last"},
        {"the same text as the tab's", " theirs at last", nullptr, "mine theirs at last"},
        {"replaced again while the tab keeps the user's text", " unsaved", "theirs at first",
         "theirs at last"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TabsFixture f;
        f.openSheets({u"mine"_qs});
        const SheetFile file = *f.front().document().file();
        const QString name = u"notes/"_qs + file.url.section(u'/', -1);
        if (*row.typed)
            f.type(QString::fromUtf8(row.typed));
        if (row.earlier) {
            f.temp.write(name, row.earlier);
            f.tabs->fileChanged(file.url);
        }
        f.temp.write(name, row.theirs);
        // The folder's refresh has indexed theirs; the update the tab queued at its last save
        // runs after it.
        f.tabs->waitForIndexing();
        f.index->upsert(file.url, file.date, f.front().document().lastSavedText().value());
        f.tabs->fileChanged(file.url);
        if (row.earlier) {
            ASSERT_EVENTUALLY(!f.front().document().file()) << "the tab's text kept apart";
        }
        EXPECT_TRUE(f.found(u"last"_qs));
    }
}

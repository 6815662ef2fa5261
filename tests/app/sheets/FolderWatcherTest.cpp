/*
 * Drives FolderWatcher against real shell commands in a temporary folder and checks the batches it
 * hands to its callback. A Batches collector records every batch and the id of the thread that
 * delivered it, under a mutex, since delivery happens off the test thread. Each test creates a
 * watcher with a debounce window, changes the folder, then polls the collector and compares the
 * reported paths. The tests cover plain file writes, bursts, ignored sync-tool files, a folder
 * that does not exist yet or leaves and returns, and stopping, including from inside the callback.
 */
#include "QuendrilPad/sheets/FolderWatcher.h"

#include "TempDir.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// Collects the batches a watcher delivers, from its thread.
class Batches {
public:
    // The returned callback captures this, so the Batches must outlive the watcher it is given to.
    FolderWatcher::Handler handler()
    {
        return [this](const FolderWatcher::Changes& changes) {
            std::lock_guard guard(m_lock);
            m_batches.append(changes);
            // A set of thread ids, so threadCount() is 1 only if every batch came from the same
            // thread.
            m_threads.insert(QThread::currentThreadId());
        };
    }
    QList<FolderWatcher::Changes> all() const
    {
        std::lock_guard guard(m_lock);
        return m_batches;
    }
    // Flattens batches in arrival order; a path reported in two batches appears twice.
    QStringList paths() const
    {
        QStringList flat;
        for (const FolderWatcher::Changes& batch : all())
            flat += batch.paths;
        return flat;
    }
    // Counts batches flagged wholeFolder, which the tests read as the folder itself appearing or
    // leaving.
    qsizetype wholeFolderCount() const
    {
        const QList<FolderWatcher::Changes> batches = all();
        return std::count_if(batches.begin(), batches.end(),
                             [](const FolderWatcher::Changes& batch) { return batch.wholeFolder; });
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_batches.clear();
    }
    qsizetype threadCount() const
    {
        std::lock_guard guard(m_lock);
        return m_threads.size();
    }
    // Waits until every path in `expected` was reported, then a little longer for strays.
    QStringList waitFor(const QStringList& expected) const
    {
        QElapsedTimer timer;
        timer.start();
        // Polls for at most 5 s; on timeout it still falls through and returns what was seen, so
        // the caller's comparison shows the gap.
        while (timer.elapsed() < 5000) {
            const QStringList seen = paths();
            if (std::all_of(expected.begin(), expected.end(),
                            [&](const QString& path) { return seen.contains(path); }))
                break;
            QThread::msleep(20);
        }
        // The extra 400 ms, four times a 100 ms window, lets late or unexpected batches land
        // before the list is taken.
        QThread::msleep(400);
        return paths();
    }

private:
    mutable std::mutex m_lock;
    QList<FolderWatcher::Changes> m_batches;
    QSet<Qt::HANDLE> m_threads;
};

} // namespace

TEST(FolderWatcher, SeesTheWaysOtherProgramsWriteFiles)
{
    TempDir folder;
    folder.write(QStringLiteral("old.txt"), "old");
    folder.write(QStringLiteral("gone.txt"), "gone");
    folder.write(QStringLiteral("away.txt"), "away");
    folder.write(QStringLiteral("edited.txt"), "one two");
    folder.write(QStringLiteral("replaced.txt"), "before");
    folder.mkdir(QStringLiteral("sub"));
    const auto at = [&](const char* name) { return folder.filePath(QString::fromUtf8(name)); };

    // Each row is a shell script run inside the folder and the full paths it must report; rows
    // share the folder, so later rows see earlier rows' files.
    const struct {
        const char* name;
        QString script;
        QStringList reported;
    } rows[] = {
        {"cp of a new file", u"cp old.txt copy.txt"_qs, {at("copy.txt")}},
        {"written in place", u"printf more >> old.txt"_qs, {at("old.txt")}},
        {"mv over an existing file",
         u"printf new > /tmp/qp-watch-$$ && mv /tmp/qp-watch-$$ replaced.txt"_qs,
         {at("replaced.txt")}},
        {"sed -i", u"sed -i s/one/three/ edited.txt"_qs, {at("edited.txt")}},
        {"rm", u"rm gone.txt"_qs, {at("gone.txt")}},
        {"renamed away and in", u"mv away.txt moved.txt"_qs, {at("away.txt"), at("moved.txt")}},
        {"our own save: hidden temporary renamed over",
         u"printf x > .quendril-1.tmp && mv .quendril-1.tmp old.txt"_qs,
         {at(".quendril-1.tmp"), at("old.txt")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Batches batches;
        // A fresh collector and watcher per row keep one row's batches out of the next row's
        // checks.
        auto watcher = FolderWatcher::create(folder.path(), 100ms, batches.handler());
        ASSERT_TRUE(watcher);
        folder.shell(row.script);
        const QStringList seen = batches.waitFor(row.reported);
        for (const QString& path : row.reported)
            EXPECT_TRUE(seen.contains(path))
                << path.toStdString() << " in " << seen.join(u", ").toStdString();
        // Writers' own scratch files (sed's) may show up too; no other sheet may.
        for (const QString& path : seen) {
            // Any reported .txt path must be one the row expects; files without that ending are
            // tolerated.
            EXPECT_TRUE(row.reported.contains(path) || !path.endsWith(u".txt"_qs))
                << "unexpected " << path.toStdString();
        }
        for (const FolderWatcher::Changes& batch : batches.all()) {
            // Building a set from the batch's paths shrinks it only if a path is repeated within
            // that batch.
            EXPECT_EQ(QSet<QString>(batch.paths.begin(), batch.paths.end()).size(),
                      batch.paths.size())
                << "duplicates in a batch";
            // Changes to files inside the folder must never be flagged as whole-folder batches.
            EXPECT_FALSE(batch.wholeFolder);
        }
    }
}

TEST(FolderWatcher, BatchesABurstOnOneThreadAndSkipsSubfolders)
{
    TempDir folder;
    folder.mkdir(QStringLiteral("sub"));
    Batches batches;
    // A 300 ms window is wide enough for the five-round loop below to fall into a single batch.
    auto watcher = FolderWatcher::create(folder.path(), 300ms, batches.handler());
    ASSERT_TRUE(watcher);
    folder.shell(u"for i in 1 2 3 4 5; do printf $i >> a.txt; printf $i > b.txt; done; "
                         "printf x > sub/inner.txt; mkdir sub2"_qs);
    const QStringList seen =
        batches.waitFor({folder.filePath(u"a.txt"_qs), folder.filePath(u"b.txt"_qs)});
    EXPECT_EQ(seen, (QStringList{folder.filePath(u"a.txt"_qs), folder.filePath(u"b.txt"_qs)}));
    EXPECT_EQ(batches.all().size(), 1);

    folder.shell(u"printf y > c.txt"_qs);
    batches.waitFor({folder.filePath(u"c.txt"_qs)});
    // The later write, after the first batch closed, makes exactly one more batch.
    EXPECT_EQ(batches.all().size(), 2);
    EXPECT_EQ(batches.threadCount(), 1);
}

TEST(FolderWatcher, ASyncToolsOwnFilesWakeNobody)
{
    TempDir folder;
    Batches batches;
    auto watcher = FolderWatcher::create(folder.path(), 100ms, batches.handler());
    ASSERT_TRUE(watcher);
    // What a sync tool does around a file it brings in: its temporary file, its database, a lock.
    folder.shell(
        u"for i in 1 2 3 4 5; do "
        "printf $i > '.syncthing.a.txt.tmp'; printf $i > '~syncthing~a.txt.tmp'; "
        "printf $i > .sync_1a2b.db; printf $i > '.~lock.a.txt#'; done; "
        "rm '.syncthing.a.txt.tmp' '~syncthing~a.txt.tmp'; mkdir .stversions .stfolder"_qs);
    // Nothing is expected, so a fixed wait of five 100 ms windows replaces waitFor.
    QThread::msleep(500);
    EXPECT_TRUE(batches.all().isEmpty()) << batches.paths().join(u", ").toStdString();

    // A file brought in through the sync tool's temporary-then-rename pattern must be reported
    // only under its final name.
    folder.shell(u"printf b > '.syncthing.b.txt.tmp' && mv '.syncthing.b.txt.tmp' b.txt"_qs);
    EXPECT_EQ(batches.waitFor({folder.filePath(u"b.txt"_qs)}),
              QStringList{folder.filePath(u"b.txt"_qs)});
}

TEST(FolderWatcher, AFolderNotMadeYetIsFollowedUntilItComes)
{
    TempDir temp;
    const QString notes = temp.filePath(u"parent/notes"_qs);
    Batches batches;
    // The watched folder and its parent do not exist yet; create must still return a watcher.
    auto watcher = FolderWatcher::create(notes, 50ms, batches.handler());
    ASSERT_TRUE(watcher);
    temp.shell(u"mkdir -p parent/notes"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return batches.wholeFolderCount() >= 1; }, 5000))
        << "its coming is reported";
    // Waits out any further batches from the folder's creation, then clears them so only the file
    // write is compared.
    QThread::msleep(200);
    batches.clear();
    temp.write(u"parent/notes/first.txt"_qs, "x");
    const QStringList expected{notes + u"/first.txt"};
    EXPECT_EQ(batches.waitFor(expected), expected);
}

TEST(FolderWatcher, StopsCleanly)
{
    TempDir folder;
    Batches batches;
    auto watcher = FolderWatcher::create(folder.path(), 50ms, batches.handler());
    ASSERT_TRUE(watcher);
    // Stopping twice in a row must be harmless.
    watcher->stop();
    watcher->stop();
    folder.write(QStringLiteral("late.txt"), "x");
    QThread::msleep(300);
    EXPECT_TRUE(batches.paths().isEmpty());

    // Stopping from inside the handler, and destroying the watcher there, must not hang.
    std::unique_ptr<FolderWatcher> selfStopping;
    std::atomic<int> calls{0};
    std::mutex lock;
    selfStopping = FolderWatcher::create(folder.path(), 50ms, [&](const FolderWatcher::Changes&) {
        ++calls;
        // The mutex orders the handler's reset against the test thread's read of selfStopping at
        // the end.
        std::lock_guard guard(lock);
        selfStopping.reset();
    });
    ASSERT_TRUE(selfStopping);
    folder.write(QStringLiteral("one.txt"), "x");
    QElapsedTimer timer;
    timer.start();
    while (calls.load() == 0 && timer.elapsed() < 5000)
        QThread::msleep(20);
    // Written after the handler destroyed the watcher, so calls must stay at 1.
    folder.write(QStringLiteral("two.txt"), "x");
    QThread::msleep(300);
    EXPECT_EQ(calls.load(), 1);
    std::lock_guard guard(lock);
    EXPECT_FALSE(selfStopping);
}

TEST(FolderWatcher, FollowsTheFolderAwayAndBack)
{
    const struct {
        const char* name;
        // Run in the parent of notes/; `back` only once the watcher has seen `away`.
        QString away;
        QString back;
        // A file written here after the return must not be reported.
        QString elsewhere;
    } rows[] = {
        {"deleted and made again", u"rm -r notes"_qs, u"mkdir notes"_qs, {}},
        {"deleted and made again at once", u"rm -r notes && mkdir notes"_qs, {}, {}},
        {"moved away and back", u"mv notes away"_qs, u"mv away notes"_qs, {}},
        {"moved away and back at once", u"mv notes away && mv away notes"_qs, {}, {}},
        {"moved away, a new folder in its place", u"mv notes old && mkdir notes"_qs, {}, u"old"_qs},
        {"its parent deleted and made again",
         u"rm -r parent"_qs,
         u"mkdir -p parent/deeper && mv parent/deeper parent/notes"_qs,
         {}},
        {"a file in its place, then the folder",
         u"rm -r notes && printf x > notes"_qs,
         u"rm notes && mkdir notes"_qs,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        // Rows that touch parent/ watch parent/notes so that the parent itself can be removed and
        // made again.
        const QString relative =
            QString(row.away + row.back).contains(u"parent"_qs) ? u"parent/notes"_qs : u"notes"_qs;
        const QString notes = temp.mkdir(relative);
        temp.write(QString(relative + u"/old.txt"), "old");
        Batches batches;
        auto watcher = FolderWatcher::create(notes, 50ms, batches.handler());
        ASSERT_TRUE(watcher);

        temp.shell(row.away);
        EXPECT_TRUE(QTest::qWaitFor([&] { return batches.wholeFolderCount() >= 1; }, 5000))
            << "the leaving is reported";
        if (!row.back.isEmpty()) {
            // The return must add a whole-folder batch beyond those already counted for the
            // leaving.
            const qsizetype seen = batches.wholeFolderCount();
            temp.shell(row.back);
            EXPECT_TRUE(QTest::qWaitFor([&] { return batches.wholeFolderCount() > seen; }, 5000))
                << "the return is reported";
        }
        // Waits out trailing batches from the move, then clears them so only the writes below are
        // compared.
        QThread::msleep(200);
        batches.clear();

        // A write and a rename inside the folder at its path; both names are expected and nothing
        // else.
        temp.shell(QString(u"cd "_qs + relative +
                           u" && printf x > after.txt && mv after.txt renamed.txt"));
        if (!row.elsewhere.isEmpty())
            temp.shell(QString(u"printf x > "_qs + row.elsewhere + u"/stray.txt"));
        const QStringList expected{notes + u"/after.txt", notes + u"/renamed.txt"};
        EXPECT_EQ(batches.waitFor(expected), expected);
    }
}

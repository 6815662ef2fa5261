#include "QuendrilCore/search/NotebookIndexing.h"

#include "QuendrilCore/search/IndexPolicy.h"

#include "TempDir.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>

namespace {

QStringList found(const SearchIndex& index, const QString& query)
{
    QStringList names;
    for (const SearchResult& result : index.search(SearchQuery(query), 100))
        names << result.url.mid(result.url.lastIndexOf(u'/') + 1);
    return names;
}

} // namespace

// Another program deletes a sheet while an older text of it is on its way into the index, and
// the folder's refresh of the deletion has already taken it out: the older text must not bring
// it back, or searches list a sheet that no longer exists until the next launch.
TEST(NotebookIndexing, ARemovalAppliedWhileAnOlderTextWasOnItsWayInStands)
{
    const struct {
        const char* name;
        // Indexes "alpha" for `url` the way one of the index's writers does, while the file is
        // deleted and its removal applied at the worst moment.
        std::function<void(SheetStore&, SearchIndex&, const QString& url,
                           const std::function<void()>& removeMeanwhile)>
            index;
    } rows[] = {
        {"the folder's refresh, between its read and its indexing",
         [](SheetStore& store, SearchIndex& index, const QString& url,
            const std::function<void()>& removeMeanwhile) {
             store.setAfterRead([&](const QString&) { removeMeanwhile(); });
             NotebookIndexing::refresh(store, index, url);
             store.setAfterRead({});
         }},
        {"a tab's saved text, queued before the deletion",
         [](SheetStore& store, SearchIndex& index, const QString& url,
            const std::function<void()>& removeMeanwhile) {
             const SheetFile file = store.sheetFile(url);
             removeMeanwhile();
             NotebookIndexing::keep(store, index, file, u"alpha"_qs);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        const QString url = folder.write(u"a.txt"_qs, "alpha");
        folder.write(u"b.txt"_qs, "alpha too");
        SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        SearchIndex index;
        NotebookIndexing::refresh(store, index, folder.filePath(u"b.txt"_qs));
        row.index(store, index, url, [&] {
            ASSERT_TRUE(QFile::remove(url));
            NotebookIndexing::refresh(store, index, url);
        });
        EXPECT_EQ(found(index, u"alpha"_qs), QStringList{u"b.txt"_qs});
    }
}

// Another program's version is on its way into the index while a tab saves over it and the
// tab's writer indexes the save (or takes the entry out, for a sheet grown past the limit). The
// older text must not land in the save's place: our own save brings no refresh that would mend
// it, and its words would stay unfound until the next save.
TEST(NotebookIndexing, ASaveIndexedWhileAnOlderVersionWasOnItsWayInStands)
{
    using Indexing = void (*)(SheetStore&, SearchIndex&, const QString& url);
    const Indexing refresh = [](SheetStore& store, SearchIndex& index, const QString& url) {
        NotebookIndexing::refresh(store, index, url);
    };
    const Indexing load = [](SheetStore& store, SearchIndex& index, const QString&) {
        static_cast<void>(NotebookIndexing::load(store, index));
    };
    // Within the limit in UTF-16 units, over it in UTF-8 bytes.
    const QString oversized =
        u"charlie "_qs + QString(IndexPolicy::maxFileSize / 2 + 1, QChar(0x00E9));
    const struct {
        const char* name;
        Indexing indexing;
        QString saved;
        QStringList foundSaved;
    } rows[] = {
        {"the folder's refresh", refresh, u"charlie"_qs, {u"a.txt"_qs}},
        {"the folder's refresh, the save over the limit", refresh, oversized, {}},
        {"the first load", load, u"charlie"_qs, {u"a.txt"_qs}},
        {"the first load, the save over the limit", load, oversized, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        const QString url = folder.write(u"a.txt"_qs, "bravo");
        SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        SearchIndex index;
        std::atomic<bool> saved = false;
        store.setAfterRead([&](const QString& read) {
            if (read != url || saved.exchange(true))
                return;
            ASSERT_TRUE(store.write(row.saved, url));
            NotebookIndexing::keep(store, index, store.sheetFile(url), row.saved);
        });
        row.indexing(store, index, url);
        store.setAfterRead({});
        ASSERT_TRUE(saved);
        EXPECT_EQ(found(index, u"charlie"_qs), row.foundSaved);
        EXPECT_TRUE(found(index, u"bravo"_qs).isEmpty());
    }
}

// The load reads the sheets one after another; a save that grows a sheet past the limit after
// the scan and before its read leaves it out of the index, and the load must not put it back.
TEST(NotebookIndexing, TheFirstLoadLeavesOutASheetGrownPastTheLimitBeforeItsRead)
{
    TempDir folder;
    const QString newer = folder.write(u"2024-01-02 09.00.00.txt"_qs, "newer");
    const QString older = folder.write(u"2024-01-01 09.00.00.txt"_qs, "bravo");
    SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    SearchIndex index;
    const QString oversized =
        u"charlie "_qs + QString(IndexPolicy::maxFileSize / 2 + 1, QChar(0x00E9));
    bool saved = false;
    store.setAfterRead([&](const QString& read) {
        if (read != newer || std::exchange(saved, true))
            return;
        ASSERT_TRUE(store.write(oversized, older));
        NotebookIndexing::keep(store, index, store.sheetFile(older), oversized);
    });
    static_cast<void>(NotebookIndexing::load(store, index));
    store.setAfterRead({});
    ASSERT_TRUE(saved);
    EXPECT_EQ(found(index, u"newer"_qs), QStringList{u"2024-01-02 09.00.00.txt"_qs});
    EXPECT_EQ(found(index, u"charlie"_qs), QStringList{});
    EXPECT_EQ(index.count(), 1);
}

// A log another program appends to all the time changes during every read: its own events bring
// the refreshes, and one refresh reads it twice at most.
TEST(NotebookIndexing, ARefreshReadsAnotherProgramsChangingFileTwiceAtMost)
{
    TempDir folder;
    const QString url = folder.write(u"build.txt"_qs, "line 0\n");
    SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    SearchIndex index;
    int reads = 0;
    store.setAfterRead([&](const QString&) {
        ++reads;
        QFile log(url);
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write("line " + QByteArray::number(reads) + "\n");
    });
    NotebookIndexing::refresh(store, index, url);
    store.setAfterRead({});
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(index.count(), 1);
}

// Two refreshes of one file on two threads (the load's last pass and the watcher's): the one that
// read the newer version may land first, and the older text must not stay.
TEST(NotebookIndexing, ARefreshThatLandsAfterANewerOnesDoesNotLeaveItsOlderText)
{
    TempDir folder;
    const QString url = folder.write(u"a.txt"_qs, "alpha");
    SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    SearchIndex index;
    bool rewritten = false;
    store.setAfterRead([&](const QString&) {
        if (std::exchange(rewritten, true))
            return;
        folder.write(u"a.txt"_qs, "bravo, another program's");
        NotebookIndexing::refresh(store, index, url);
    });
    NotebookIndexing::refresh(store, index, url);
    store.setAfterRead({});
    EXPECT_EQ(found(index, u"bravo"_qs), QStringList{u"a.txt"_qs});
    EXPECT_EQ(found(index, u"alpha"_qs), QStringList{});
}

TEST(NotebookIndexing, KeepIndexesTheTextGivenAndLeavesOutOversizedOnes)
{
    TempDir folder;
    const QString url = folder.write(u"a.txt"_qs, "on disk");
    SheetStore store(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    SearchIndex index;
    const SheetFile file = store.sheetFile(url);
    NotebookIndexing::keep(store, index, file, u"as saved"_qs);
    EXPECT_EQ(found(index, u"saved"_qs), QStringList{u"a.txt"_qs});

    // Within the limit in UTF-16 units, over it in UTF-8 bytes.
    const QString large(IndexPolicy::maxFileSize / 2 + 1, QChar(0x00E9));
    NotebookIndexing::keep(store, index, file, large);
    EXPECT_EQ(index.count(), 0);
}

// A tab keeps its file when the notes folder changes, and a folder may be reached by a link: the
// index is the store's folder's, and names each of its sheets once, as the store spells it.
TEST(NotebookIndexing, KeepAndForgetNameASheetAsTheStoreDoesAndLeaveOtherFoldersAlone)
{
    TempDir root;
    const QString sheet = root.write(u"notes/a.txt"_qs, "on disk");
    root.write(u"other/a.txt"_qs, "elsewhere");
    ASSERT_TRUE(QFile::link(root.filePath(u"notes"_qs), root.filePath(u"link"_qs)));
    SheetStore store(root.filePath(u"notes"_qs), QTimeZone::utc(), SheetEncryption::off());
    const struct {
        const char* name;
        QString url;
        bool ours;
    } rows[] = {
        {"the store's own path", sheet, true},
        {"the same folder through a link", root.filePath(u"link/a.txt"_qs), true},
        {"the folder the notes were in before", root.filePath(u"other/a.txt"_qs), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SearchIndex index;
        NotebookIndexing::refresh(store, index, sheet);
        NotebookIndexing::keep(store, index, store.sheetFile(row.url), u"zebra"_qs);
        const QList<SearchResult> results = index.search(SearchQuery(u"zebra"_qs), 10);
        ASSERT_EQ(results.size(), row.ours ? 1 : 0);
        if (row.ours) {
            EXPECT_EQ(results.front().url, sheet);
        }
        EXPECT_EQ(index.count(), 1);
        NotebookIndexing::forget(store, index, row.url);
        EXPECT_EQ(index.count(), row.ours ? 0 : 1);
    }
}

/*
 * Tests NotebookLoader, which scans a notes folder into a SearchIndex through a SheetStore and
 * then keeps the index current from a folder watcher. load() builds the store, index and loader,
 * starts it with a per-url change callback and a finished callback, and pumps the main thread's
 * events until the loaded count arrives, since both callbacks run there. Table-driven rows then
 * run shell commands or store calls and compare index searches and reported urls. Other tests
 * cover races between the load's read and its indexing, encrypting plain sheets, callbacks after
 * destruction, the folder leaving and returning, and Latin-1 file names.
 */
#include "QuendrilPad/sheets/NotebookLoader.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/encryption/SheetCipher.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

SheetEncryption encryptionOn()
{
    // Uses a generated key, falling back to a fixed 32-byte key if makeKey returns none, so the
    // tests can still run.
    return SheetEncryption::on(SheetCipher(SheetCipher::makeKey().value_or(QByteArray(32, 'k'))));
}

// Runs the main thread's events until `done` holds or five seconds have passed.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Checks once more after the loop so the caller gets the final state, true or false.
    return done();
}

QStringList found(const SearchIndex& index, const QString& query)
{
    QStringList urls;
    // Keeps only the file name after the last slash, up to 1000 results, in the order search
    // returns them.
    for (const SearchResult& result : index.search(SearchQuery(query), 1000))
        urls << result.url.mid(result.url.lastIndexOf(u'/') + 1);
    return urls;
}

// Held on the heap so the raw pointer that load() hands to the callbacks stays valid while the
// unique_ptr is moved around.
struct Loaded {
    std::shared_ptr<SheetStore> store;
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>();
    std::unique_ptr<NotebookLoader> loader;
    // Empty until the finished callback reports how many sheets were indexed.
    std::optional<qsizetype> count;
    QStringList changed;
};

// loading() is expected true before start and false once the count has arrived.
std::unique_ptr<Loaded> load(const QString& folder, SheetEncryption encryption)
{
    auto loaded = std::make_unique<Loaded>();
    loaded->store = std::make_shared<SheetStore>(folder, QTimeZone::utc(), std::move(encryption));
    loaded->loader = std::make_unique<NotebookLoader>(loaded->store, loaded->index);
    EXPECT_TRUE(loaded->loader->loading());
    Loaded* raw = loaded.get();
    loaded->loader->start([raw](const QString& url) { raw->changed << url; },
                          [raw](qsizetype count) { raw->count = count; });
    EXPECT_TRUE(waitUntil([&] { return raw->count.has_value(); }));
    EXPECT_FALSE(loaded->loader->loading());
    return loaded;
}

} // namespace

TEST(NotebookLoader, LoadsTheFolderAndListsPlainSheets)
{
    TempDir folder;
    SheetEncryption encryption = encryptionOn();
    {
        SheetStore writer(folder.path(), QTimeZone::utc(), encryption);
        ASSERT_TRUE(
            writer.write(u"sealed café"_qs, folder.filePath(u"2024-01-03 10.00.00.txt"_qs)));
    }
    folder.write(u"2024-01-02 10.00.00.txt"_qs, "plain CAFE");
    folder.write(u"2024-01-01 10.00.00.txt"_qs, "");
    folder.write(u"Notes.TXT"_qs, "loose notes");
    // An 11 MiB sheet: it is scanned and listed as plain but never indexed, so "hhhh" finds
    // nothing.
    folder.write(u"huge.txt"_qs, QByteArray(11 * 1024 * 1024, 'h'));
    folder.write(u".hidden.txt"_qs, "hidden");
    folder.write(u"other.md"_qs, "other");
    folder.write(u"sub/inner.txt"_qs, "inner");

    const auto loaded = load(folder.path(), encryption);
    // Five .txt sheets are scanned (hidden, .md and subfolder files are not); the huge one is left
    // out of the index, leaving 4.
    EXPECT_EQ(loaded->count, 4) << "the indexed sheets, not the five scanned";
    EXPECT_EQ(loaded->index->count(), 4);
    // "café" matches both the sealed text and "CAFE", so search ignores case and accents; the
    // expected order is the 01-03 sheet, then 01-02.
    EXPECT_EQ(found(*loaded->index, u"café"_qs),
              (QStringList{u"2024-01-03 10.00.00.txt"_qs, u"2024-01-02 10.00.00.txt"_qs}));
    EXPECT_TRUE(found(*loaded->index, u"hhhh"_qs).isEmpty());
    EXPECT_TRUE(found(*loaded->index, u"hidden"_qs).isEmpty());
    QStringList plain = loaded->loader->plainNames();
    plain.sort();
    // The empty 01-01 sheet is not expected among the plain names, while the unindexed huge one
    // is.
    EXPECT_EQ(plain, (QStringList{u"2024-01-02 10.00.00.txt"_qs, u"Notes.TXT"_qs, u"huge.txt"_qs}));

    const auto unencrypted = load(folder.path(), SheetEncryption::off());
    // Without a cipher the sealed sheet is not readable and drops out; with encryption off,
    // nothing is listed as plain.
    EXPECT_EQ(unencrypted->count, 3) << "the sealed sheet cannot be read";
    EXPECT_TRUE(unencrypted->loader->plainNames().isEmpty());
}

TEST(NotebookLoader, FollowsRealWritersIntoTheIndex)
{
    TempDir folder;
    folder.write(u"a.txt"_qs, "alpha");
    folder.write(u"b.txt"_qs, "bravo");
    folder.write(u"c.txt"_qs, "charlie");
    folder.mkdir(u"sub"_qs);
    const auto loaded = load(folder.path(), SheetEncryption::off());
    ASSERT_EQ(loaded->count, 3);
    const auto url = [&](const char* name) { return folder.filePath(QString::fromUtf8(name)); };

    // Rows run in order on one loaded folder, so each builds on the last; the rm row removes the
    // copy made by the first row.
    const struct {
        const char* name;
        QString script;
        QStringList changed;
        QString query;
        QStringList found;
    } rows[] = {
        {"cp of a new sheet",
         u"cp a.txt new.txt"_qs,
         {url("new.txt")},
         u"alpha"_qs,
         {u"new.txt"_qs, u"a.txt"_qs}},
        {"mv over",
         u"printf delta > /tmp/qp-loader-$$ && mv /tmp/qp-loader-$$ b.txt"_qs,
         {url("b.txt")},
         u"delta"_qs,
         {u"b.txt"_qs}},
        {"sed -i", u"sed -i s/charlie/echo/ c.txt"_qs, {url("c.txt")}, u"echo"_qs, {u"c.txt"_qs}},
        {"rm", u"rm new.txt"_qs, {url("new.txt")}, u"alpha"_qs, {u"a.txt"_qs}},
        {"capital extension",
         u"printf foxtrot > UP.TXT"_qs,
         {url("UP.TXT")},
         u"foxtrot"_qs,
         {u"UP.TXT"_qs}},
        {"ignored: md, hidden, subfolder, our temporary file",
         u"printf golf > x.md; printf golf > .h.txt; printf golf > sub/s.txt; printf golf > .quendril-1.tmp"_qs,
         {},
         u"golf"_qs,
         {}},
        {"our own save: temporary renamed over",
         u"printf hotel > .quendril-2.tmp && mv .quendril-2.tmp a.txt"_qs,
         {url("a.txt")},
         u"hotel"_qs,
         {u"a.txt"_qs}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loaded->changed.clear();
        folder.shell(row.script);
        // When nothing should be reported, events are pumped for a fixed 600 ms so any stray
        // report would reach changed.
        if (row.changed.isEmpty()) {
            // Give a stray event time to arrive.
            QElapsedTimer timer;
            timer.start();
            waitUntil([&] { return timer.elapsed() > 600; });
        } else {
            EXPECT_TRUE(waitUntil([&] { return loaded->changed.size() >= row.changed.size(); }));
            // After the expected number of reports, a further 300 ms and a final drain let any
            // extra report show up in changed.
            QThread::msleep(300);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(loaded->changed, row.changed);
        EXPECT_EQ(found(*loaded->index, row.query), row.found);
    }

    // After stopWatching, another program's write must produce no report.
    loaded->loader->stopWatching();
    loaded->changed.clear();
    folder.shell(u"printf india > a.txt"_qs);
    QThread::msleep(400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(loaded->changed.isEmpty());
}

TEST(NotebookLoader, LeavesOurOwnWritesOutButIndexesOtherPrograms)
{
    TempDir folder;
    folder.write(u"a.txt"_qs, "alpha");
    const auto loaded = load(folder.path(), SheetEncryption::off());
    ASSERT_EQ(loaded->count, 1);
    const QString a = folder.filePath(u"a.txt"_qs);
    // The same store the loader uses, so writes through it count as the program's own.
    SheetStore& store = *loaded->store;

    const struct {
        const char* name;
        std::function<void()> change;
        QString query;
        QStringList found;
    } rows[] = {
        {"our save", [&] { ASSERT_TRUE(store.write(u"kilo"_qs, a)); }, u"kilo"_qs, {}},
        {"our new sheet",
         [&] { ASSERT_TRUE(store.create(u"lima"_qs, QDateTime::fromSecsSinceEpoch(0))); },
         u"lima"_qs,
         {}},
        {"another program over our save",
         [&] { folder.shell(u"printf november > a.txt"_qs); },
         u"november"_qs,
         {u"a.txt"_qs}},
        {"another program renaming over our save",
         [&] {
             // Our own save followed at once by another program's rename over it; the other
             // program's text must reach the index.
             ASSERT_TRUE(store.write(u"oscar"_qs, a));
             folder.shell(u"printf papa > /tmp/qp-own-$$ && mv /tmp/qp-own-$$ a.txt"_qs);
         },
         u"papa"_qs,
         {u"a.txt"_qs}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loaded->changed.clear();
        row.change();
        // The watcher refreshes a file before it reports it.
        EXPECT_TRUE(waitUntil([&] { return !loaded->changed.isEmpty(); }));
        QThread::msleep(300);
        QCoreApplication::processEvents();
        EXPECT_EQ(found(*loaded->index, row.query), row.found);
    }
}

TEST(NotebookLoader, AVersionIndexedBetweenTheLoadsReadAndItsIndexingStays)
{
    const struct {
        const char* name;
        // Writes "bravo" over the sheet at `url` and indexes it, as one of the others that keep
        // the index up to date does; runs on the loading thread right after the load's read.
        std::function<void(SheetStore&, SearchIndex&, const QString& url)> write;
    } rows[] = {
        {"our save, indexed by its tab",
         [](SheetStore& store, SearchIndex& index, const QString& url) {
             ASSERT_TRUE(store.write(u"bravo"_qs, url));
             index.upsert(url, store.sheetFile(url).date, u"bravo"_qs);
         }},
        {"another program's write, refreshed by the watcher",
         [](SheetStore&, SearchIndex& index, const QString& url) {
             // Writes as another program would, then blocks the loading thread until the watcher
             // has indexed "bravo".
             QFile file(url);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("bravo");
             file.close();
             QElapsedTimer waited;
             waited.start();
             while (found(index, u"bravo"_qs).isEmpty() && waited.elapsed() < 5000)
                 QThread::msleep(10);
             ASSERT_FALSE(found(index, u"bravo"_qs).isEmpty()) << "the watcher refreshed it";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        folder.write(u"a.txt"_qs, "alpha");
        const QString a = folder.filePath(u"a.txt"_qs);
        auto store =
            std::make_shared<SheetStore>(folder.path(), QTimeZone::utc(), SheetEncryption::off());
        auto index = std::make_shared<SearchIndex>();
        std::atomic<bool> written = false;
        // The hook runs after each read on the loading thread; exchange makes the write happen
        // only for the first read of a.txt.
        store->setAfterRead([&](const QString& url) {
            if (url == a && !written.exchange(true))
                row.write(*store, *index, a);
        });
        std::optional<qsizetype> count;
        NotebookLoader loader(store, index);
        loader.start({}, [&](qsizetype loaded) { count = loaded; });
        ASSERT_TRUE(waitUntil([&] { return count.has_value(); }));
        // Confirms the hook actually ran, so the checks below test the race and not a plain load.
        ASSERT_TRUE(written);
        // Let the write's own event come and go.
        QThread::msleep(400);
        QCoreApplication::processEvents();
        // The load must not overwrite the newer "bravo" entry with the "alpha" it read before.
        EXPECT_EQ(found(*index, u"bravo"_qs), QStringList{u"a.txt"_qs});
        EXPECT_TRUE(found(*index, u"alpha"_qs).isEmpty());
        loader.stopWatching();
    }
}

TEST(NotebookLoader, ASheetRemovedBetweenTheLoadsReadAndItsIndexingStaysOut)
{
    TempDir folder;
    folder.write(u"a.txt"_qs, "alpha");
    folder.write(u"b.txt"_qs, "alpha too");
    const QString a = folder.filePath(u"a.txt"_qs);
    auto store =
        std::make_shared<SheetStore>(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    std::atomic<bool> reported = false;
    std::atomic<bool> removed = false;
    // On the loading thread, right after the load read a.txt: another program deletes it, and
    // the watcher's refresh of that (which finds nothing to remove yet) is let through first.
    store->setAfterRead([&](const QString& url) {
        if (url != a || removed.exchange(true))
            return;
        QFile::remove(a);
        QElapsedTimer waited;
        waited.start();
        // Holds the load until the watcher has reported a.txt through the change callback.
        while (!reported && waited.elapsed() < 5000)
            QThread::msleep(10);
    });
    std::optional<qsizetype> count;
    NotebookLoader loader(store, index);
    loader.start([&](const QString& url) { reported = reported || url == a; },
                 [&](qsizetype loaded) { count = loaded; });
    ASSERT_TRUE(waitUntil([&] { return count.has_value(); }));
    ASSERT_TRUE(removed);
    ASSERT_TRUE(reported);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    // Only b.txt may hold "alpha"; the load must not index the text it read from a.txt before the
    // deletion.
    EXPECT_EQ(found(*index, u"alpha"_qs), QStringList{u"b.txt"_qs});
    loader.stopWatching();
}

TEST(NotebookLoader, EncryptsPlainSheetsExceptSkippedOnes)
{
    TempDir folder;
    folder.write(u"2024-01-02 10.00.00.txt"_qs, "open in a tab");
    folder.write(u"2024-01-01 10.00.00.txt"_qs, "old plain zürich");
    const auto loaded = load(folder.path(), encryptionOn());
    ASSERT_EQ(loaded->loader->plainNames().size(), 2);

    std::optional<int> encrypted;
    // The sheet in the skip list stays plain; only the other one is encrypted, so the count is 1.
    loaded->loader->encryptPlainSheets({folder.filePath(u"2024-01-02 10.00.00.txt"_qs)},
                                       [&](int count) { encrypted = count; });
    ASSERT_TRUE(waitUntil([&] { return encrypted.has_value(); }));
    EXPECT_EQ(encrypted, 1);
    EXPECT_FALSE(loaded->store->isEncryptedFile(folder.filePath(u"2024-01-02 10.00.00.txt"_qs)));
    const QString old = folder.filePath(u"2024-01-01 10.00.00.txt"_qs);
    EXPECT_TRUE(loaded->store->isEncryptedFile(old));
    // Reading through the store decrypts the sheet back to its original text.
    EXPECT_EQ(loaded->store->read(old)->text, u"old plain zürich"_qs);
    // "ZURICH" must find "zürich" after encryption, so the index still holds the sheet's text.
    EXPECT_EQ(found(*loaded->index, u"ZURICH"_qs), QStringList{u"2024-01-01 10.00.00.txt"_qs});
    EXPECT_TRUE(loaded->loader->plainNames().isEmpty());

    // The rename of the sealed file reaches the watcher; the index still finds the text.
    QThread::msleep(400);
    QCoreApplication::processEvents();
    EXPECT_EQ(found(*loaded->index, u"zurich"_qs), QStringList{u"2024-01-01 10.00.00.txt"_qs});

    encrypted.reset();
    // No plain sheets remain, so an empty skip list still reports 0 through the callback.
    loaded->loader->encryptPlainSheets({}, [&](int count) { encrypted = count; });
    ASSERT_TRUE(waitUntil([&] { return encrypted.has_value(); }));
    EXPECT_EQ(encrypted, 0);
}

TEST(NotebookLoader, NoCallbackAfterTheLoaderIsGone)
{
    TempDir folder;
    // 200 sheets of 20,000 bytes each, so the load is still running when the loader is destroyed.
    for (int i = 0; i < 200; ++i)
        folder.write(QStringLiteral("%1.txt").arg(i), QByteArray(20'000, 'x'));
    auto store =
        std::make_shared<SheetStore>(folder.path(), QTimeZone::utc(), SheetEncryption::off());
    auto index = std::make_shared<SearchIndex>();
    bool called = false;
    {
        NotebookLoader loader(store, index);
        // The loader is destroyed right after start; neither callback may run afterwards.
        loader.start([&](const QString&) { called = true; }, [&](qsizetype) { called = true; });
    }
    // Written once the load has scanned, so that only a live watcher could index it.
    waitUntil([&] { return index->count() == 200; });
    folder.write(u"late.txt"_qs, "late");
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // An index count still at 200 shows that late.txt was never indexed.
    EXPECT_EQ(index->count(), 200)
        << "the load ran to its end; the watcher stopped with the loader";
}

TEST(NotebookLoader, RescansTheFolderWhenItComesBack)
{
    const struct {
        const char* name;
        // Run in the parent of notes/, which holds a.txt ("alpha") and b.txt ("bravo"); `back`
        // runs once the index has let go of the folder.
        QString away;
        QString back;
        // Searches after the return, each with the names it must find.
        QList<std::pair<QString, QStringList>> found;
    } rows[] = {
        {"deleted, then made again with another sheet",
         u"rm -r notes"_qs,
         u"mkdir notes && printf kilo > notes/k.txt"_qs,
         {{u"alpha"_qs, {}}, {u"kilo"_qs, {u"k.txt"_qs}}}},
        {"moved away, changed there, moved back",
         u"mv notes away"_qs,
         u"printf mike > away/m.txt && printf delta > away/b.txt && rm away/a.txt && "
         "mv away notes"_qs,
         {{u"alpha"_qs, {}}, {u"mike"_qs, {u"m.txt"_qs}}, {u"delta"_qs, {u"b.txt"_qs}}}},
        {"moved away and back at once, changed meanwhile",
         u"mv notes away && printf mike > away/m.txt && rm away/a.txt && mv away notes"_qs,
         {},
         {{u"alpha"_qs, {}}, {u"mike"_qs, {u"m.txt"_qs}}, {u"bravo"_qs, {u"b.txt"_qs}}}},
        {"replaced by another folder",
         u"mv notes old && mkdir notes && printf november > notes/n.txt"_qs,
         {},
         {{u"alpha"_qs, {}}, {u"bravo"_qs, {}}, {u"november"_qs, {u"n.txt"_qs}}}},
        {"replaced by a link to a folder",
         u"mv notes real && printf papa > real/p.txt && ln -s real notes"_qs,
         {},
         {{u"alpha"_qs, {u"a.txt"_qs}}, {u"papa"_qs, {u"p.txt"_qs}}}},
    };
    // Each row gets its own temporary folder holding notes/a.txt and notes/b.txt, loaded before
    // the folder is disturbed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const QString notes = temp.mkdir(u"notes"_qs);
        temp.write(u"notes/a.txt"_qs, "alpha");
        temp.write(u"notes/b.txt"_qs, "bravo");
        const auto loaded = load(notes, SheetEncryption::off());
        ASSERT_EQ(loaded->count, 2);

        temp.shell(row.away);
        if (!row.back.isEmpty()) {
            // With a separate return step, the index must first drop every sheet while the folder
            // is gone.
            EXPECT_TRUE(waitUntil([&] { return loaded->index->count() == 0; }))
                << "a folder that is gone has no sheets to find";
            temp.shell(row.back);
        }
        for (const auto& [query, names] : row.found) {
            SCOPED_TRACE(query.toStdString());
            // A search with an empty name list must come back empty, meaning the old sheet was
            // removed from the index.
            EXPECT_TRUE(waitUntil([&] { return found(*loaded->index, query) == names; }))
                << found(*loaded->index, query).join(u", ").toStdString();
        }
        // Open tabs hear of every sheet the rescan brought in.
        for (const auto& [query, names] : row.found) {
            for (const QString& name : names) {
                const QString url = QString(notes + u'/' + name);
                // Every sheet the rescan brings back must also be reported to changed under its
                // full url.
                EXPECT_TRUE(waitUntil([&] { return loaded->changed.contains(url); }))
                    << name.toStdString();
            }
        }

        loaded->changed.clear();
        // After the return, the watcher must still follow new writes into the index and to
        // changed.
        temp.write(u"notes/after.txt"_qs, "oscar");
        EXPECT_TRUE(waitUntil([&] { return found(*loaded->index, u"oscar"_qs).size() == 1; }));
        EXPECT_TRUE(
            waitUntil([&] { return loaded->changed.contains(QString(notes + u"/after.txt")); }));
    }
}

TEST(NotebookLoader, AFolderMadeAfterTheLoadIsFollowed)
{
    TempDir temp;
    const QString notes = temp.filePath(u"parent/notes"_qs);
    const auto loaded = load(notes, SheetEncryption::off());
    // The folder does not exist yet, so the load finishes with 0 sheets.
    EXPECT_EQ(loaded->count, 0);
    temp.shell(u"mkdir -p parent/notes && printf quebec > parent/notes/q.txt"_qs);
    // The folder and its first sheet appear in one command; the sheet must still be found.
    EXPECT_TRUE(waitUntil([&] { return found(*loaded->index, u"quebec"_qs).size() == 1; }));
    temp.write(u"parent/notes/r.txt"_qs, "romeo");
    EXPECT_TRUE(waitUntil([&] { return found(*loaded->index, u"romeo"_qs).size() == 1; }));
    EXPECT_TRUE(
        waitUntil([&] { return loaded->changed.contains(QString(notes + u"/r.txt")); }));
}

TEST(NotebookLoader, SheetsWithLatin1NamesAreFoundAndOpen)
{
    TempDir folder;
    // Names written as raw bytes that are not valid UTF-8; the loader must index them and the
    // store must open them by the url the index returns.
    folder.writeNamed("caf\xE9.txt", "espresso");
    folder.writeNamed("caf\xE8.txt", "ristretto");
    const auto loaded = load(folder.path(), SheetEncryption::off());
    EXPECT_EQ(loaded->count, 2);
    // True only if exactly one hit comes back and reading that hit's url through the store returns
    // the expected text.
    const auto opens = [&](const QString& query, const QString& text) {
        const QList<SearchResult> hits = loaded->index->search(SearchQuery(query), 10);
        if (hits.size() != 1)
            return false;
        const Result<SheetText, SheetStoreError> read = loaded->store->read(hits.first().url);
        return read && read->text == text;
    };
    EXPECT_TRUE(opens(u"espresso"_qs, u"espresso"_qs));
    EXPECT_TRUE(opens(u"ristretto"_qs, u"ristretto"_qs));

    // Written by another program while watched, then deleted.
    folder.writeNamed("M\xFCsli.txt", "oats");
    EXPECT_TRUE(waitUntil([&] { return opens(u"oats"_qs, u"oats"_qs); }));
    // Built with FilePath::fromBytes from the same raw bytes, so it must match the url reported to
    // changed.
    const QString url = QString(folder.path() + u'/' + FilePath::fromBytes("M\xFCsli.txt"));
    EXPECT_TRUE(waitUntil([&] { return loaded->changed.contains(url); }));
    // The glob matches the name without spelling its byte in the shell command.
    folder.shell(u"rm M*sli.txt"_qs);
    EXPECT_TRUE(waitUntil([&] { return found(*loaded->index, u"oats"_qs).isEmpty(); }));
    // After the deletion only the two sheets from the load remain in the index.
    EXPECT_EQ(loaded->index->count(), 2);
}

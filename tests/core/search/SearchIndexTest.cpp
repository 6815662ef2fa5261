/*
 * Tests SearchIndex, which holds sheets by path with a date and a text and answers a SearchQuery
 * with results newest first, up to a limit. The tests cover case- and accent-blind matching,
 * ordering, updates that rewrite a slot in place or move it, removal, and keys whose path bytes
 * are not UTF-8. They also cover the arena's reserved capacity and compaction, concurrent writers
 * and readers, and agreement with scanned, a brute-force scan over random prose from
 * generatedText. Storage checks read storageSize(), which gives bytes used and capacity.
 */
#include "QuendrilCore/search/SearchIndex.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/search/CaseAccentFolding.h"

#include "SearchMatchRows.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace {

QDateTime at(qint64 seconds)
{
    // UTC keeps the dates free of the local time zone, so equal seconds give equal dates.
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

QString sheet(int i)
{
    return QStringLiteral("/notes/sheet %1.txt").arg(i);
}

QStringList urls(const QList<SearchResult>& results)
{
    QStringList list;
    for (const SearchResult& result : results)
        list << result.url;
    return list;
}

QStringList search(const SearchIndex& index, const QString& query, qsizetype limit = 500)
{
    // The default limit of 500 is larger than any result list a test here expects from this
    // helper.
    return urls(index.search(SearchQuery(query), limit));
}

// Prose of a few syllables, so that the words share most of their three-byte sequences, with
// planted words and phrases; lengths from empty to past the largest filter.
QString generatedText(std::mt19937& random)
{
    static const QStringList syllables = {u"ka"_qs,  u"lo"_qs, u"mi"_qs, u"Ré"_qs, u"su"_qs,
                                          u"tan"_qs, u"ço"_qs, u"be"_qs, u"rï"_qs, u"ÜN"_qs};
    static const QStringList planted = {u"zanzibarite"_qs, u"crème brûlée"_qs, u"crème"_qs,
                                        u"brûlée"_qs,      u"café au lait"_qs, u"ka lo"_qs};
    const int lengths[] = {0, 2, 40, 250, 300, 900, 2500, 6000};
    // One text in a hundred is 70,000 units long; the rest use one of the listed lengths. The loop
    // adds whole pieces until the length is reached, so a text can run a few units past its
    // length, and length 0 gives an empty text.
    const int length = random() % 100 == 0 ? 70'000 : lengths[random() % std::size(lengths)];
    QString text;
    while (text.size() < length) {
        // One piece in 40 is a planted word or phrase, and one separator in 9 is a line feed, so
        // phrases can cross lines.
        if (random() % 40 == 0) {
            text += planted[qsizetype(random() % planted.size())];
        } else {
            for (int s = 0, count = 1 + int(random() % 3); s < count; ++s)
                text += syllables[qsizetype(random() % syllables.size())];
        }
        text += random() % 9 == 0 ? u'\n' : u' ';
    }
    return text;
}

// What a search must give: every sheet whose folded text holds every folded term, newest
// first, without any index. `folded` maps each URL to its date and folded text.
QStringList scanned(const std::map<QString, std::pair<qint64, QByteArray>>& folded,
                    const QString& query)
{
    QList<QByteArray> terms;
    for (const QString& term : SearchQuery(query).terms)
        terms << term.toUtf8();
    std::vector<std::pair<qint64, QString>> found;
    for (const auto& [url, sheet] : folded) {
        if (std::all_of(terms.begin(), terms.end(),
                        [&](const QByteArray& term) { return sheet.second.contains(term); }))
            found.emplace_back(sheet.first, url);
    }
    // Pairs sort descending by date and then by URL. The dates the callers use are all distinct,
    // so the URL never decides.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    QStringList list;
    for (const auto& [date, url] : found)
        list << url;
    return list;
}

} // namespace

TEST(SearchIndex, MatchesEveryTermBlindToCaseAndAccents)
{
    // Each shared row gets a fresh index holding a single sheet, so a match lists exactly one URL.
    for (const SearchMatchRows::Row& row : SearchMatchRows::rows()) {
        SCOPED_TRACE(row.name);
        SearchIndex index;
        index.upsert(u"/notes/a.txt"_qs, at(10), row.text);
        EXPECT_EQ(search(index, row.query).size(), row.matches ? 1 : 0);
    }
}

TEST(SearchIndex, ListsNewestFirstWithNaturalNameOrderForEqualDates)
{
    SearchIndex index;
    index.upsert(u"/notes/b.txt"_qs, at(100), u"x"_qs);
    index.upsert(u"/notes/Note 9.txt"_qs, at(200), u"x"_qs);
    index.upsert(u"/notes/note 10.txt"_qs, at(200), u"x"_qs);
    index.upsert(u"/notes/c.txt"_qs, at(300), u"x"_qs);
    index.upsert(u"/notes/a.txt"_qs, at(50), u"x"_qs);
    // Equal dates list "note 10" before "Note 9", so the name with the larger number comes first
    // whatever the case.
    const QStringList expected = {u"/notes/c.txt"_qs, u"/notes/note 10.txt"_qs,
                                  u"/notes/Note 9.txt"_qs, u"/notes/b.txt"_qs, u"/notes/a.txt"_qs};
    EXPECT_EQ(search(index, u"x"_qs), expected);

    // A blank query, whitespace and an empty phrase each list every sheet, cut to the limit.
    for (const QString& empty : {u""_qs, u"  \n "_qs, u"\"\""_qs}) {
        SCOPED_TRACE(empty.toStdString());
        EXPECT_EQ(search(index, empty, 3), expected.mid(0, 3));
    }
    const QList<SearchResult> results = index.search(SearchQuery(u"x"), 1);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].date, at(300));
    // A limit of 0 returns nothing, even when sheets match.
    EXPECT_TRUE(index.search(SearchQuery(u"x"), 0).isEmpty());
}

TEST(SearchIndex, SameDateRewritesInPlaceWhenTheTextFits)
{
    SearchIndex index;
    index.upsert(u"/notes/new.txt"_qs, at(300), u"new"_qs);
    index.upsert(u"/notes/mid.txt"_qs, at(200), QString(100, u'm'));
    index.upsert(u"/notes/old.txt"_qs, at(100), u"old"_qs);
    const qsizetype path = QByteArray("/notes/mid.txt").size();
    const SearchIndex::StorageSize before = index.storageSize();

    // The same date and a text no longer than the slot keep storageSize unchanged. The bytes past
    // the new text stay reserved but are not searched, as the "mmm" check shows.
    index.upsert(u"/notes/mid.txt"_qs, at(200), u"shorter text"_qs);
    EXPECT_EQ(index.storageSize(), before) << "rewritten in place, the rest stays reserved";
    EXPECT_EQ(search(index, u"shorter"_qs), QStringList{u"/notes/mid.txt"_qs});
    EXPECT_TRUE(search(index, u"mmm"_qs).isEmpty())
        << "old bytes past the new text are not searched";
    EXPECT_EQ(search(index, u""_qs),
              (QStringList{u"/notes/new.txt"_qs, u"/notes/mid.txt"_qs, u"/notes/old.txt"_qs}));

    index.upsert(u"/notes/mid.txt"_qs, at(200), QString(150, u'l'));
    // The used size is taken minus everything but mid's old slot. The new slot must be at least
    // its path plus 150 bytes and at most 64 bytes more, while the old slot still counts as used.
    const qsizetype grown = index.storageSize().used - (before.used - (path + 100));
    EXPECT_GE(grown, path + 150) << "the old reservation became garbage";
    EXPECT_LE(grown, path + 150 + 64) << "a little room to grow, no more";
    EXPECT_EQ(search(index, u""_qs),
              (QStringList{u"/notes/new.txt"_qs, u"/notes/mid.txt"_qs, u"/notes/old.txt"_qs}));
    EXPECT_EQ(search(index, u"lll"_qs), QStringList{u"/notes/mid.txt"_qs});
}

TEST(SearchIndex, AnotherDateMovesTheEntry)
{
    SearchIndex index;
    index.upsert(u"/notes/a.txt"_qs, at(300), u"x"_qs);
    index.upsert(u"/notes/b.txt"_qs, at(200), u"x"_qs);
    index.upsert(u"/notes/c.txt"_qs, at(100), u"x"_qs);
    // A new date moves the entry, with no duplicate: the count stays 3 and c now lists first.
    index.upsert(u"/notes/c.txt"_qs, at(400), u"x"_qs);
    EXPECT_EQ(index.count(), 3);
    EXPECT_EQ(search(index, u""_qs),
              (QStringList{u"/notes/c.txt"_qs, u"/notes/a.txt"_qs, u"/notes/b.txt"_qs}));
    EXPECT_EQ(index.search(SearchQuery(), 1).value(0).date, at(400));
}

TEST(SearchIndex, RemovesOnlyWhatIsIndexed)
{
    SearchIndex index;
    index.upsert(u"/notes/a.txt"_qs, at(1), u"alpha"_qs);
    index.upsert(u"/notes/b.txt"_qs, at(2), u"beta"_qs);
    const SearchIndex::StorageSize before = index.storageSize();

    // Removing an unknown path, or a prefix of an indexed one, changes neither count nor storage.
    index.remove(u"/notes/missing.txt"_qs);
    index.remove(u"/notes/a.tx"_qs);
    EXPECT_EQ(index.count(), 2);
    EXPECT_EQ(index.storageSize(), before);

    index.remove(u"/notes/a.txt"_qs);
    EXPECT_EQ(index.count(), 1);
    EXPECT_TRUE(search(index, u"alpha"_qs).isEmpty());
    // Removing twice is harmless, and the path can be indexed again afterwards.
    index.remove(u"/notes/a.txt"_qs);
    EXPECT_EQ(index.count(), 1);
    index.upsert(u"/notes/a.txt"_qs, at(1), u"alpha again"_qs);
    EXPECT_EQ(search(index, u"alpha"_qs), QStringList{u"/notes/a.txt"_qs});
}

TEST(SearchIndex, KeysKeepTheBytesOfNamesThatAreNotUtf8)
{
    // Paths as a scan gives them (FilePath form): two Latin-1 names and one in UTF-8.
    const QString latinE = FilePath::fromBytes("/notes/caf\xE9.txt");
    // The three names must stay three keys. Search returns them in FilePath form, and toBytes
    // gives back the exact bytes.
    const QString latinEGrave = FilePath::fromBytes("/notes/caf\xE8.txt");
    const QString utf8 = u"/notes/café.txt"_qs;
    SearchIndex index;
    index.upsert(latinE, at(1), u"first"_qs);
    index.upsert(latinEGrave, at(1), u"second"_qs);
    index.upsert(utf8, at(1), u"third"_qs);
    EXPECT_EQ(index.count(), 3) << "three files, three entries";
    EXPECT_EQ(search(index, u"first"_qs), QStringList{latinE});
    EXPECT_EQ(search(index, u"second"_qs), QStringList{latinEGrave});
    EXPECT_EQ(FilePath::toBytes(search(index, u"first"_qs).value(0)),
              QByteArray("/notes/caf\xE9.txt"));

    index.upsert(latinE, at(1), u"first, edited"_qs);
    EXPECT_EQ(index.count(), 3);
    EXPECT_EQ(search(index, u"edited"_qs), QStringList{latinE});
    index.remove(latinE);
    EXPECT_EQ(index.count(), 2);
    EXPECT_TRUE(search(index, u"first"_qs).isEmpty());
    EXPECT_EQ(search(index, u"second"_qs), QStringList{latinEGrave});
}

TEST(SearchIndex, ReservationNeverShrinks)
{
    SearchIndex index;
    // Capacity starts at the reservation with nothing used, and a smaller later reservation leaves
    // it at 4096.
    index.reserveCapacity(4096);
    EXPECT_EQ(index.storageSize(), (SearchIndex::StorageSize{0, 4096}));
    index.reserveCapacity(100);
    EXPECT_EQ(index.storageSize().capacity, 4096);
    index.upsert(u"/n/a.txt"_qs, at(1), u"abc"_qs);
    // 8 is "a.txt" (5 bytes) plus "abc" (3); the folder "/n/" is not counted per sheet.
    EXPECT_EQ(index.storageSize(), (SearchIndex::StorageSize{8, 4096}))
        << "the name and the text; the folder is held once for all its sheets";
}

TEST(SearchIndex, OneNameInSeveralFoldersIsSeveralSheets)
{
    // The index keeps each folder once and the names apart from it: a name must still find,
    // replace and remove only the entry of its own folder, and give back its whole path.
    const QString nonUtf8Folder = FilePath::fromBytes("/caf\xE9/a.txt");
    const QStringList paths = {u"/notes/a.txt"_qs, u"/notes/sub/a.txt"_qs, u"/other/a.txt"_qs,
                               u"a.txt"_qs, nonUtf8Folder};
    SearchIndex index;
    for (int i = 0; i < paths.size(); ++i)
        index.upsert(paths[i], at(1), QStringLiteral("word%1").arg(i));
    EXPECT_EQ(index.count(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(search(index, QStringLiteral("word%1").arg(i)), QStringList{paths[i]});
    EXPECT_EQ(FilePath::toBytes(search(index, u"word4"_qs).value(0)),
              QByteArray("/caf\xE9/a.txt"));

    index.upsert(u"/other/a.txt"_qs, at(1), u"edited"_qs);
    // add on a path already indexed leaves the old text ("ignored" is not found and word1 still
    // is), unlike upsert, which replaces it.
    index.add(u"/notes/sub/a.txt"_qs, at(1), u"ignored"_qs);
    index.remove(u"/notes/a.txt"_qs);
    // Removing a name from a folder that does not hold it leaves the other folders' sheets.
    index.remove(u"/elsewhere/a.txt"_qs);
    EXPECT_EQ(index.count(), paths.size() - 1);
    EXPECT_EQ(search(index, u"edited"_qs), QStringList{u"/other/a.txt"_qs});
    EXPECT_TRUE(search(index, u"ignored"_qs).isEmpty());
    EXPECT_TRUE(search(index, u"word0"_qs).isEmpty());
    EXPECT_EQ(search(index, u"word1"_qs), QStringList{u"/notes/sub/a.txt"_qs});
    // A path with no folder is its own sheet and comes back as given.
    EXPECT_EQ(search(index, u"word3"_qs), QStringList{u"a.txt"_qs});

    index.upsert(u"/notes/a.txt"_qs, at(1), u"back"_qs);
    EXPECT_EQ(search(index, u"back"_qs), QStringList{u"/notes/a.txt"_qs});
}

TEST(SearchIndex, MakingTheArenaResidentKeepsWhatItHolds)
{
    SearchIndex index;
    // A text of 1.5 million units before "needle" makes the arena large. Growing it afterwards
    // must keep every sheet searchable, including the first one's word at its far end.
    index.reserveCapacity(3'000'000, 3'000'000);
    const QString large = QString(1'500'000, u'x') + u" needle"_qs;
    index.upsert(sheet(0), at(0), large);
    index.upsert(sheet(1), at(1), u"haystack"_qs);
    // Grown and populated again from the huge page its text already lies in.
    index.reserveCapacity(9'000'000, 6'000'000);
    index.upsert(sheet(2), at(2), u"needle again"_qs);
    EXPECT_EQ(index.storageSize().capacity, 9'000'000);
    EXPECT_EQ(search(index, u"needle"_qs), (QStringList{sheet(2), sheet(0)}));
    EXPECT_EQ(search(index, u"haystack"_qs), QStringList{sheet(1)});
}

TEST(SearchIndex, CompactsAfterManyLargeReindexings)
{
    SearchIndex index;
    for (int i = 0; i < 5; ++i)
        index.upsert(sheet(i), at(i), QString(1000, u'a'));
    for (int round = 1; round <= 12; ++round)
        index.upsert(sheet(2), at(2), QString(round * 100'000, u'b'));

    qsizetype expected = 0;
    for (int i = 0; i < 5; ++i)
        expected += sheet(i).toUtf8().size() + (i == 2 ? 1'200'000 : 1000);
    const SearchIndex::StorageSize size = index.storageSize();
    EXPECT_GE(size.used, expected);
    const qsizetype moved = sheet(2).toUtf8().size() + 1'200'000;
    // (moved + 7) / 8 rounds up one eighth of the moved slot, the only slack allowed beyond live
    // data.
    EXPECT_LE(size.used, expected + (moved + 7) / 8) << "room to grow of the moved sheet only";
    // Without compaction the arena would hold every version, 7.8 MB of them.
    EXPECT_LT(size.capacity, 4 * expected);
    EXPECT_EQ(search(index, u"bbbb"_qs), QStringList{sheet(2)});
    EXPECT_EQ(search(index, u"aaaa"_qs).size(), 4);
}

TEST(SearchIndex, SheetGrowingByTypingIsMostlyRewrittenInPlace)
{
    struct Row {
        const char* name;
        int startLength;
        int step;
        int updates;
        int maxMoves;
    };
    const Row rows[] = {
        {"new sheet typed into", 0, 6, 300, 20},
        {"long sheet, a few words a save", 200'000, 40, 600, 2},
        {"long sheet, a paste a save", 50'000, 2'500, 40, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SearchIndex index;
        for (int i = 0; i < 20; ++i)
            index.upsert(sheet(i), at(i), QStringLiteral("other sheet %1 kalo").arg(i));
        QString text(row.startLength, u'k');
        index.upsert(sheet(7), at(7), text);
        const QList<SearchResult> listed = index.search(SearchQuery(), 100);
        int moves = 0;
        for (int update = 1; update <= row.updates; ++update) {
            const SearchIndex::StorageSize before = index.storageSize();
            // Each save appends step units ending in "z", so the text's tail is new every time.
            text += QString(row.step - 1, u'y') + u'z';
            index.upsert(sheet(7), at(7), text);
            const SearchIndex::StorageSize after = index.storageSize();
            // A moved slot changes what the entries hold; a compaction shrinks the arena.
            moves += after.used != before.used;
            // Capacity never drops during typing, so no update here compacts the arena.
            ASSERT_GE(after.capacity, before.capacity) << "compacted at update " << update;
        }
        EXPECT_LE(moves, row.maxMoves);
        EXPECT_EQ(index.search(SearchQuery(), 100), listed);
        // The tail query is cut to at most 30 units; for a step of 2500 it is 29 "y" and a "z".
        const QString tail = QString(std::min(row.step, 30) - 1, u'y') + u'z';
        EXPECT_EQ(search(index, tail), QStringList{sheet(7)});
        // Sheet 7's own "kalo" was overwritten by its first upsert, which leaves 19.
        EXPECT_EQ(search(index, u"kalo"_qs).size(), 19);
    }
}

TEST(SearchIndex, ParallelChunksKeepOrderAndLimit)
{
    for (const int entries : {999, 2000, 40'000}) {
        SCOPED_TRACE(entries);
        SearchIndex index;
        QStringList newestFirst;
        for (int i = 0; i < entries; ++i)
            index.upsert(sheet(i), at(i), i % 3 == 0 ? u"common rare"_qs : u"common"_qs);
        for (int i = entries - 1; i >= 0; --i)
            newestFirst << sheet(i);
        QStringList rare;
        for (const QString& url : newestFirst) {
            // section(' ', 1) turns "/notes/sheet 12.txt" into "12.txt", and section('.', 0, 0)
            // keeps "12".
            if (url.section(u' ', 1).section(u'.', 0, 0).toInt() % 3 == 0)
                rare << url;
        }
        EXPECT_EQ(search(index, u"rare"_qs, entries), rare);
        EXPECT_EQ(search(index, u"common"_qs, 700), newestFirst.mid(0, 700));
        // Two terms keep only the sheets with both, and the limit takes the newest five of them.
        EXPECT_EQ(search(index, u"common rare"_qs, 5), rare.mid(0, 5));
        EXPECT_TRUE(search(index, u"absent"_qs).isEmpty());
    }
}

// Two writers and a reader at once: every search must see a consistent index.
TEST(SearchIndex, WritersAndSearchesRunTogether)
{
    // One writer takes even sheets and the other odd ones, so no sheet is written by both. The
    // reader checks only date order and the count bound, since entries change between its
    // searches.
    SearchIndex index;
    constexpr int sheets = 3000;
    for (int i = 0; i < sheets; ++i)
        index.upsert(sheet(i), at(i), u"stable text"_qs);

    std::atomic<bool> writing{true};
    std::atomic<int> searches{0};
    const auto writer = [&](int first) {
        for (int round = 0; round < 4; ++round) {
            for (int i = first; i < sheets; i += 2) {
                if ((i + round) % 5 == 0)
                    index.remove(sheet(i));
                else
                    index.upsert(
                        sheet(i), at(i + (round % 2) * sheets),
                        QString(u"stable text round %1 "_qs.arg(round) + QString(i % 200, u'p')));
            }
        }
    };
    std::thread reader([&] {
        while (writing.load()) {
            const QList<SearchResult> results = index.search(SearchQuery(u"stable"), 5000);
            for (qsizetype i = 1; i < results.size(); ++i)
                ASSERT_GE(results[i - 1].date, results[i].date);
            ASSERT_LE(results.size(), sheets);
            searches.fetch_add(1);
        }
    });
    std::thread even(writer, 0);
    std::thread odd(writer, 1);
    even.join();
    odd.join();
    writing = false;
    reader.join();

    EXPECT_GT(searches.load(), 0);
    qsizetype expected = 0;
    for (int i = 0; i < sheets; ++i)
        expected += (i + 3) % 5 == 0 ? 0 : 1;
    EXPECT_EQ(index.count(), expected);
    EXPECT_EQ(index.search(SearchQuery(u"\"round 3\""), sheets).size(), expected);
}

// The trigram filters only skip sheets that cannot match: a search gives what a scan of every
// Sheets long enough that a moved or removed one leaves whole pages behind, which go back to
// the system, and enough of them that the arena is mapped and grows by moving: every sheet
// left keeps its words at both ends.
TEST(SearchIndex, ReleasedSlotsLeaveTheirNeighboursWhole)
{
    // Each sheet has about 12,000 units between its start and end words. Removing every third
    // sheet and doubling the next one frees slots both in the middle and at the end of the arena.
    SearchIndex index;
    const auto textOf = [](int i, int copies) {
        const QString words = u"word%1start "_qs.arg(i) + QString(12'000, u'x') + u" word%1end"_qs.arg(i);
        return QStringList(copies, words).join(u' ');
    };
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        index.upsert(sheet(i), at(i), textOf(i, 1));
    for (int i = 0; i < count; i += 3) {
        index.remove(sheet(i));
        // The doubled sheet keeps one start and one end word per copy, so it still matches once.
        index.upsert(sheet(i + 1), at(i + 1), textOf(i + 1, 2)); // grows: moved to the end
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Removed sheets must match nothing, and every other sheet must match both its first and
        // its last word.
        const QStringList expected = i % 3 == 0 ? QStringList() : QStringList{sheet(i)};
        EXPECT_EQ(search(index, u"word%1start"_qs.arg(i)), expected);
        EXPECT_EQ(search(index, u"word%1end"_qs.arg(i)), expected);
    }
}

// text gives, before and after edits that grow, shrink, rewrite and remove sheets.
TEST(SearchIndex, FilteredSearchAgreesWithAPlainScan)
{
    // The rows mix rare, absent, common and short terms with phrases, including one across a line
    // feed and words that only an edit adds.
    const struct {
        const char* name;
        QString query;
    } rows[] = {
        {"rare word", u"ZANZIBARITE"_qs},
        {"absent word", u"zanzibarites"_qs},
        {"syllables in many sheets", u"kalo"_qs},
        {"term under three bytes", u"ka"_qs},
        {"accented, folded", u"Crème"_qs},
        {"phrase", u"\"creme brulee\""_qs},
        {"phrase whose words also stand apart", u"\"brulee creme\""_qs},
        {"phrase across a line break", u"\"lait\nka\""_qs},
        {"two words", u"cafe brulee"_qs},
        {"short phrase", u"\"ka lo\""_qs},
        {"word added by an edit", u"quokka"_qs},
        {"phrase added by an edit", u"\"zephyr quokka\""_qs},
    };
    std::mt19937 random(7);
    std::map<QString, std::pair<qint64, QString>> sheets;
    SearchIndex index;
    const auto put = [&](const QString& url, qint64 date, const QString& text) {
        sheets[url] = {date, text};
        index.upsert(url, at(date), text);
    };
    // The fixed seed makes the 3000 generated sheets the same on every run.
    for (int i = 0; i < 3000; ++i)
        put(sheet(i), i, generatedText(random));

    const auto compare = [&](const char* phase) {
        SCOPED_TRACE(phase);
        std::map<QString, std::pair<qint64, QByteArray>> folded;
        for (const auto& [url, sheet] : sheets)
            folded[url] = {sheet.first, CaseAccentFolding::foldToUtf8(sheet.second)};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const QStringList expected = scanned(folded, row.query);
            // Limits of 1, 7 and 5000 check that cutting keeps the same newest-first order as the
            // full scan.
            for (const qsizetype limit : {qsizetype(1), qsizetype(7), qsizetype(5000)})
                EXPECT_EQ(search(index, row.query, limit), expected.mid(0, limit));
        }
    };
    compare("as loaded");

    // Every seventh sheet is edited, cycling by i % 4 through a shorter rewrite, a longer one, a
    // move to a date 5000 later, and removal.
    for (int i = 0; i < 3000; i += 7) {
        const auto [date, text] = sheets[sheet(i)];
        switch (i % 4) {
        case 0: // same date, shorter: rewritten in place
            put(sheet(i), date, text.left(text.size() / 3) + u" zephyr quokka"_qs);
            break;
        case 1: // same date, longer: a larger filter
            put(sheet(i), date, text + text + u" quokka "_qs + generatedText(random));
            break;
        case 2: // newer date: moved
            // Dates up to 2999 plus 5000 stay clear of every unmoved sheet's date.
            put(sheet(i), date + 5000, u"quokka zephyr "_qs + text);
            break;
        default:
            sheets.erase(sheet(i));
            index.remove(sheet(i));
        }
    }
    compare("after edits");
}

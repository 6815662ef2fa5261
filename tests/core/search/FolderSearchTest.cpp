/*
 * Checks FolderSearch::search, which scans a SheetStore's folder for a query. It returns the
 * matching sheets newest first, each with its first matching line when asked, plus the sheets it
 * could not read. Plain and sealed folders must give the same names as a SearchIndex loaded from
 * the same store. A folder that cannot be read fails the whole search.
 */
#include "QuendrilCore/search/FolderSearch.h"

#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/SearchIndex.h"

#include "SearchMatchRows.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Falls back to a fixed 32-byte key when makeKey yields none.
SheetCipher newCipher()
{
    return SheetCipher(SheetCipher::makeKey().value_or(QByteArray(32, 'k')));
}

QStringList foundNames(const FolderSearch::Outcome& outcome)
{
    QStringList names;
    for (const FolderSearch::Found& found : outcome.found)
        names << found.sheet.name;
    return names;
}

// Loads the whole store into a fresh index and asks for up to count() results, so every indexed
// hit comes back. The name is the part of the URL after its last slash.
QStringList indexNames(const SheetStore& store, const QString& query)
{
    SearchIndex index;
    [[maybe_unused]] const NotebookIndexing::LoadOutcome loaded =
        NotebookIndexing::load(store, index);
    QStringList names;
    for (const SearchResult& result : index.search(SearchQuery(query), index.count()))
        names << result.url.mid(result.url.lastIndexOf(u'/') + 1);
    return names;
}

} // namespace

TEST(FolderSearch, AnswersAsTheIndexOverPlainAndSealedFolders)
{
    const SheetCipher cipher = newCipher();
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        TempDir temp;
        const QString folder = temp.mkdir(u"notes"_qs);
        const SheetStore store(folder, QTimeZone::utc(),
                               sealed ? SheetEncryption::on(cipher) : SheetEncryption::off());
        const QList<SearchMatchRows::Row>& rows = SearchMatchRows::rows();
        QStringList names;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The day field is the row index plus one, zero-padded to two digits, so each row gets
            // its own sheet name.
            names << QStringLiteral("2024-03-%1 10.00.00.txt").arg(i + 1, 2, 10, QChar(u'0'));
            // Sealed runs store the cipher's output bytes, and plain runs store the UTF-8 text.
            temp.write(u"notes/" + names.last(),
                       sealed ? *cipher.encrypt(rows[i].text) : rows[i].text.toUtf8());
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            const auto outcome = FolderSearch::search(store, SearchQuery(rows[i].query),
                                                      FolderSearch::Detail::firstMatch);
            ASSERT_TRUE(outcome.has_value());
            EXPECT_TRUE(outcome->unreadable.isEmpty());
            // The search must give the same names in the same order as the index, for plain and
            // sealed folders alike.
            EXPECT_EQ(foundNames(*outcome), indexNames(store, rows[i].query));
            EXPECT_EQ(foundNames(*outcome).contains(names[i]), rows[i].matches);
        }
    }
}

TEST(FolderSearch, ListsNewestFirstWithTheLineAndTheSheetsItCouldNotOpen)
{
    TempDir temp;
    const QString folder = temp.mkdir(u"notes"_qs);
    const SheetCipher cipher = newCipher();
    // The sheets ending in 9 and 10 share a timestamp, and 10 is listed first, so the suffix is
    // compared as a number. Compared as text, 9 would sort above 10.
    temp.write(u"notes/2024-03-05 09.00.00 9.txt"_qs, "first\nthe Café line\n");
    temp.write(u"notes/2024-03-05 09.00.00 10.txt"_qs, *cipher.encrypt(u"sealed cafe"));
    // Sealed with another key, this sheet lands in unreadable as wrongKey instead of failing the
    // search.
    temp.write(u"notes/2024-03-04 09.00.00.txt"_qs, *newCipher().encrypt(u"other key cafe"));
    // Over the index's size limit, which a search of the folder still reads.
    temp.write(u"notes/2024-03-03 09.00.00.txt"_qs, QByteArray(11 * 1024 * 1024, 'x') + "\ncafe");
    // tea does not match, so only three sheets are found.
    temp.write(u"notes/2024-03-02 09.00.00.txt"_qs, "tea");
    const SheetStore store(folder, QTimeZone::utc(), SheetEncryption::on(cipher));

    const auto outcome =
        FolderSearch::search(store, SearchQuery(u"CAFE"), FolderSearch::Detail::firstMatch);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(foundNames(*outcome),
              (QStringList{u"2024-03-05 09.00.00 10.txt"_qs, u"2024-03-05 09.00.00 9.txt"_qs,
                           u"2024-03-03 09.00.00.txt"_qs}));
    ASSERT_EQ(outcome->found.size(), 3);
    ASSERT_TRUE(outcome->found[1].hit.has_value());
    EXPECT_EQ(outcome->found[1].hit->line, u"the Café line"_qs);
    // The hit starts at unit 4, where Café in the line matches the query CAFE despite the
    // difference in case and accent.
    EXPECT_EQ(outcome->found[1].hit->rangeInLine, (SearchHit::Range{4, 4}));
    EXPECT_EQ(outcome->found[2].hit->line, u"cafe"_qs);
    EXPECT_EQ(outcome->unreadable,
              (QList<FolderSearch::Unreadable>{
                  {u"2024-03-04 09.00.00.txt"_qs, {SheetStoreError::Kind::wrongKey, 0}}}));

    const auto pathsOnly =
        FolderSearch::search(store, SearchQuery(u"CAFE"), FolderSearch::Detail::sheetsOnly);
    ASSERT_TRUE(pathsOnly.has_value());
    EXPECT_EQ(foundNames(*pathsOnly), foundNames(*outcome));
    // sheetsOnly lists the same sheets but attaches no hit line.
    EXPECT_FALSE(pathsOnly->found[0].hit.has_value());
}

TEST(FolderSearch, EmptyQueryListsEverySheetUnread)
{
    TempDir temp;
    const QString folder = temp.mkdir(u"notes"_qs);
    temp.write(u"notes/2024-03-05 09.00.00.txt"_qs, *newCipher().encrypt(u"sealed"));
    temp.write(u"notes/2024-03-04 09.00.00.txt"_qs, "plain");
    const SheetStore locked(folder, QTimeZone::utc(), SheetEncryption::locked());

    const auto outcome =
        FolderSearch::search(locked, SearchQuery(u" \"\" "), FolderSearch::Detail::firstMatch);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(foundNames(*outcome),
              (QStringList{u"2024-03-05 09.00.00.txt"_qs, u"2024-03-04 09.00.00.txt"_qs}));
    EXPECT_TRUE(outcome->unreadable.isEmpty());

    const auto word =
        FolderSearch::search(locked, SearchQuery(u"plain"), FolderSearch::Detail::firstMatch);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(foundNames(*word), QStringList{u"2024-03-04 09.00.00.txt"_qs});
    // A real word must read each sheet, so the sealed sheet is reported as locked.
    EXPECT_EQ(word->unreadable,
              (QList<FolderSearch::Unreadable>{
                  {u"2024-03-05 09.00.00.txt"_qs, {SheetStoreError::Kind::locked, 0}}}));

    const SheetStore missing(temp.filePath(u"gone"_qs), QTimeZone::utc(), SheetEncryption::off());
    const auto failed =
        FolderSearch::search(missing, SearchQuery(u"x"), FolderSearch::Detail::firstMatch);
    // A missing folder fails the whole search with fileReadNoSuchFile instead of yielding an
    // outcome.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, SheetStoreError::Kind::fileReadNoSuchFile);
}

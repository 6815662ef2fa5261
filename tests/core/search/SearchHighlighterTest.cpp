/*
 * Tests that SearchHighlighter::firstMatch finds the earliest query term in the original text,
 * even where case and accent folding joins, expands or drops characters, and counts the hit in
 * original UTF-16 units. Each hit also carries the line that holds the match, cut to a window with
 * "…" marks when the line is long. Table tests pin exact hits for line breaks, combining marks,
 * ties between terms and long texts. A randomized test checks location and length against
 * definedMatch, a slow reference built directly on CaseAccentFolding::foldWithMap.
 */
#include "QuendrilCore/search/SearchHighlighter.h"

#include "QuendrilCore/search/CaseAccentFolding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Wraps the query string in SearchQuery so that rows can give the query as typed, phrase quotes
// included.
std::optional<SearchHit> firstMatch(const QString& text, const QString& query)
{
    return SearchHighlighter::firstMatch(text, SearchQuery(query));
}

// The earliest match by its definition: the whole text folded with its map, the smallest
// location of any term's first occurrence, the earlier term on a tie.
std::optional<SearchHit::Range> definedMatch(const QString& text, const SearchQuery& query)
{
    // originStart and originEnd map each folded unit back to the original units it came from. A
    // match therefore runs from the origin start of the term's first folded unit to the origin end
    // of its last. For "die Straße" and "strasse", the term is found at folded index 4 and its
    // last unit comes from the ß, giving the range {4, 6}.
    const CaseAccentFolding::Mapped mapped = CaseAccentFolding::foldWithMap(text);
    std::optional<SearchHit::Range> match;
    for (const QString& term : query.terms) {
        // Empty terms are passed over because indexOf would report an empty string as found at the
        // start.
        const qsizetype at = term.isEmpty() ? -1 : mapped.folded.indexOf(term);
        if (at < 0)
            continue;
        const qsizetype start = mapped.originStart[size_t(at)];
        // The strict less-than keeps the earlier term when two terms start at the same place. For
        // "abcd" with query "ab abc", both terms start at 0 and "ab" is kept with length 2.
        if (!match || start < match->location)
            match = SearchHit::Range{start, mapped.originEnd[size_t(at + term.size() - 1)] - start};
    }
    return match;
}

} // namespace

TEST(SearchHighlighter, FindsTheEarliestTermInTheOriginalText)
{
    // Each row's hit lists the line shown, the match's range within that line, then its location
    // and length in the whole text. For example, "one\n" plus "two " puts Cafe at 8. A phrase that
    // crosses a line break shows only its first line, so its range in the line is shorter than its
    // length.
    const struct {
        const char* name;
        QString text;
        QString query;
        SearchHit hit;
    } rows[] = {
        {"plain",
         u"one\ntwo Cafe three\r\nfour"_qs,
         u"café"_qs,
         {u"two Cafe three"_qs, {4, 4}, 8, 4}},
        {"combining mark counts in the original",
         u"x CAFE\u0301 y"_qs,
         u"cafe"_qs,
         {u"x CAFE\u0301 y"_qs, {2, 5}, 2, 5}},
        {"sharp s against ss", u"die Straße"_qs, u"strasse"_qs, {u"die Straße"_qs, {4, 6}, 4, 6}},
        {"earliest of several terms",
         u"beta alpha"_qs,
         u"alpha beta"_qs,
         {u"beta alpha"_qs, {0, 4}, 0, 4}},
        {"equal places, earlier term wins", u"abcd"_qs, u"ab abc"_qs, {u"abcd"_qs, {0, 2}, 0, 2}},
        {"missing terms are passed over",
         u"only gamma"_qs,
         u"delta gamma"_qs,
         {u"only gamma"_qs, {5, 5}, 5, 5}},
        {"line break ends the line",
         u"a\r\n\r\nfound\r\n"_qs,
         u"found"_qs,
         {u"found"_qs, {0, 5}, 5, 5}},
        {"phrase across a line break", u"ab\ncd"_qs, u"\"b\ncd\""_qs, {u"ab"_qs, {1, 1}, 1, 4}},
        {"standalone accent keeps its word whole",
         u"London: don\u00B4t"_qs,
         u"don\u00B4t"_qs,
         {u"London: don\u00B4t"_qs, {8, 5}, 8, 5}},
    };
    // ASSERT_TRUE returns from the whole test, so a missing hit also skips the rows after it.
    // EXPECT_EQ reports a failure and goes on.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<SearchHit> hit = firstMatch(row.text, row.query);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(*hit, row.hit);
    }
}

TEST(SearchHighlighter, EveryLineBreakEndsTheLineShown)
{
    const struct {
        const char* name;
        QString lineBreak;
    } rows[] = {
        {"line feed", u"\n"_qs},
        {"lone carriage return", u"\r"_qs},
        {"carriage return and line feed", u"\r\n"_qs},
        {"next line", u"\u0085"_qs},
        {"line separator", u"\u2028"_qs},
        {"paragraph separator", u"\u2029"_qs},
    };
    // The expected location is the length of "first" plus the break, plus 4. That gives 10 for a
    // line feed and 11 for "\r\n", so a CR LF pair is one break and the line shown holds neither
    // break.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString before = u"first"_qs + row.lineBreak;
        const QString text = before + u"the found line"_qs + row.lineBreak + u"last"_qs;
        const std::optional<SearchHit> hit = firstMatch(text, u"found"_qs);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->line, u"the found line"_qs);
        EXPECT_EQ(*hit, (SearchHit{u"the found line"_qs, {4, 5}, before.size() + 4, 5}));
    }
}

// An empty query, an empty quoted phrase, an absent term and a null text each give no hit.
TEST(SearchHighlighter, NothingForAnEmptyQueryOrNoMatch)
{
    EXPECT_FALSE(firstMatch(u"text"_qs, u""_qs).has_value());
    EXPECT_FALSE(firstMatch(u"text"_qs, u"\"\""_qs).has_value());
    EXPECT_FALSE(firstMatch(u"text"_qs, u"other"_qs).has_value());
    EXPECT_FALSE(firstMatch(QString(), u"a"_qs).has_value());
}

TEST(SearchHighlighter, LongLinesShowAWindowAroundTheMatch)
{
    const QString filler = QString(1000, u'x');
    // The rows fit a window of 60 units before the match and 200 after it, with "…" on each cut
    // side. A match at 500 gives 440 to 705, and a match at 30 starts the window at 0 without a
    // mark. A 300-unit line is shown whole even though a window there would start at 90.
    const struct {
        const char* name;
        qsizetype lineLength;
        qsizetype matchAt;
        QString expectedStart; // the window's first units, "…" included
        qsizetype windowStart;
        qsizetype windowEnd;
    } rows[] = {
        {"300 units show whole", 300, 150, u"x"_qs, 0, 300},
        {"middle of 1000 units", 1000, 500, u"…x"_qs, 440, 500 + 5 + 200},
        {"near the start", 1000, 30, u"x"_qs, 0, 30 + 5 + 200},
        {"near the end", 1000, 900, u"…x"_qs, 840, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString line = filler.left(row.lineLength);
        line.replace(row.matchAt, 5, u"MATCH"_qs);
        const QString text = u"first line\n"_qs + line + u"\nlast"_qs;
        const std::optional<SearchHit> hit = firstMatch(text, u"match"_qs);
        ASSERT_TRUE(hit.has_value());
        const bool cutBefore = row.windowStart > 0;
        const bool cutAfter = row.windowEnd < row.lineLength;
        EXPECT_EQ(hit->line, QString((cutBefore ? u"…"_qs : QString()) +
                                     line.mid(row.windowStart, row.windowEnd - row.windowStart) +
                                     (cutAfter ? u"…"_qs : QString())));
        EXPECT_TRUE(hit->line.startsWith(row.expectedStart));
        EXPECT_EQ(hit->line.mid(hit->rangeInLine.location, hit->rangeInLine.length), u"MATCH"_qs);
        // 11 is the length of "first line\n", so locations count the whole text and not just the
        // line.
        EXPECT_EQ(hit->location, 11 + row.matchAt);
        EXPECT_EQ(hit->length, 5);
    }
}

// MATCH lies at 121, so a 60-unit window would start at 61, between "e" and U+0301, and instead
// starts at 60. The line then begins with "…" plus the composed e, which puts the match at 62 in
// the line. The end, 126 + 200 = 326, falls inside the surrogate pair at 325, so the window takes
// the whole pair.
TEST(SearchHighlighter, WindowKeepsComposedCharactersWhole)
{
    // The window's edges would fall inside "e" + U+0301 and inside a surrogate pair.
    const QString line = QString(60, u'a') + u"e\u0301"_qs + QString(59, u'a') + u"MATCH"_qs +
                         QString(199, u'b') + u"\U0001F600"_qs + QString(400, u'c');
    const std::optional<SearchHit> hit = firstMatch(line, u"match"_qs);
    ASSERT_TRUE(hit.has_value());
    EXPECT_TRUE(hit->line.startsWith(u"…e\u0301aaa"_qs)) << hit->line.left(10).toStdString();
    EXPECT_TRUE(hit->line.endsWith(u"b\U0001F600…"_qs));
    EXPECT_EQ(hit->rangeInLine, (SearchHit::Range{62, 5}));
    EXPECT_EQ(hit->location, 121);
}

TEST(SearchHighlighter, LongSheetsGiveTheMatchOfTheWholeText)
{
    const QString lines = QString(u"filler line\n"_qs).repeated(2000);
    const QString shortLines = QString(u"x\n"_qs).repeated(200);
    // Matches lie thousands of lines down, yet locations count every unit before them. For
    // example, 2000 lines of 12 units put "Target" at 24004. In the third row "needle" at 508
    // beats "ee" at 509. In the fourth, the phrase and "b" start at the same place and the phrase,
    // as the earlier term, wins. In the last, the U+0301 at 700 stays out of the match at 701.
    const struct {
        const char* name;
        QString text;
        QString query;
        SearchHit hit;
    } rows[] = {
        {"only match far down",
         lines + u"the Target here"_qs,
         u"target"_qs,
         {u"the Target here"_qs, {4, 6}, lines.size() + 4, 6}},
        {"term near the start beats one far down",
         u"near\n"_qs + lines + u"far"_qs,
         u"far near"_qs,
         {u"near"_qs, {0, 4}, 0, 4}},
        {"a second term inside the first one's match",
         u"x\n"_qs + QString(506, u'a') + u"needle\n"_qs,
         u"needle ee"_qs,
         {u"…"_qs + QString(60, u'a') + u"needle"_qs, {61, 6}, 508, 6}},
        {"phrase over a line feed ties with a word on its first line",
         shortLines + u"ab\ncd"_qs + QString(2000, u'z'),
         u"\"b\ncd\" b"_qs,
         {u"ab"_qs, {1, 1}, shortLines.size() + 1, 4}},
        {"combining mark after a line feed",
         QString(u"filler\n"_qs).repeated(100) + u"\u0301café"_qs,
         u"cafe"_qs,
         {u"\u0301café"_qs, {1, 4}, 701, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<SearchHit> hit = firstMatch(row.text, row.query);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(*hit, row.hit);
    }
}

TEST(SearchHighlighter, FindsTheDefinedMatchInRandomTexts)
{
    // Line feeds and what folding joins to them, expands or drops.
    const QList<QString> alphabet = {
        u"a"_qs, u"b"_qs,      u" "_qs,      u"\n"_qs,     u"\r\n"_qs,   u"é"_qs,
        u"e"_qs, u"\u0301"_qs, u"\u1161"_qs, u"\u1100"_qs, u"\u0BBE"_qs, u"\u0BC6"_qs,
        u"ß"_qs, u"ss"_qs,     u"\uFB01"_qs, u"fi"_qs,     u"A"_qs,      u"\U0001D400"_qs,
    };
    // A fixed seed makes a failing round repeat, and SCOPED_TRACE prints its text and query.
    std::mt19937 random(20241213);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    const auto piece = [&](int maximum) {
        QString text;
        for (int i = std::uniform_int_distribution<int>(1, maximum)(random); i > 0; --i)
            text += alphabet[pick(random)];
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const QString text = piece(80);
        // Every third round puts a quoted phrase of up to four pieces before two plain pieces.
        // Pieces may themselves hold spaces and line breaks, so the query can split into more
        // terms than its pieces.
        const QString query = (round % 3 == 0 ? u"\""_qs + piece(4) + u"\" "_qs : QString()) +
                              piece(3) + u" "_qs + piece(2);
        SCOPED_TRACE(QString(u"text [" + text + u"] query [" + query + u"]").toStdString());
        const std::optional<SearchHit::Range> defined = definedMatch(text, SearchQuery(query));
        const std::optional<SearchHit> hit = firstMatch(text, query);
        // Only the location and length are checked here; the line shown is left to the table
        // tests.
        ASSERT_EQ(hit.has_value(), defined.has_value());
        if (hit) {
            ASSERT_EQ(hit->location, defined->location);
            ASSERT_EQ(hit->length, defined->length);
        }
    }
}

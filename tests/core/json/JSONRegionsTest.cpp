/*
 * Table tests pin down which spans of a text JSONRegions::find reports as JSON. A region is a
 * bracketed value that starts its line after optional indentation and is followed on its last line
 * by nothing but blanks or a CR. Ranges are half-open and counted in UTF-16 units. A second
 * argument keeps only the regions that touch a limit, and a work budget bounds the scan.
 */
#include "QuendrilCore/json/JSONRegions.h"

#include <QString>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Lets gtest print a TextRange in failure messages as a half-open interval.
void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << "[" << range.lower << ", " << range.upper << ")";
}

namespace {

TEST(JSONRegions, FindTable)
{
    struct Row {
        const char* name;
        QString text;
        QList<TextRange> regions;
    };
    // In the first row the prose line is 28 units long, so the JSON line starts at 29 and its 13
    // units end at 42, with the LF left out. In the UTF-16 row, é takes one unit and the emoji
    // takes two, so the LF is unit 3 and the bracket line spans [4, 10).
    const Row rows[] = {
        {"only the JSON line between prose lines",
         u"Some prose before {not json}\n{\"a\": [1, 2]}\nAnd prose after: true 42"_s,
         {{29, 42}}},
        {"indented multi-line object, closing brace alone on its line",
         u"intro\n  {\n    \"a\": 1\n  }\nafter"_s,
         {{8, 24}}},
        {"a comma after the object spoils it, the next line still counts",
         u"{\"a\":1},\n[2]"_s,
         {{9, 12}}},
        {"blanks after the value belong to the region", u"\t[1]  \nx"_s, {{1, 6}}},
        {"a CR before the LF belongs to the region", u"[1]\r\n{}"_s, {{0, 4}, {5, 7}}},
        {"lines inside an unclosed candidate are looked at", u"[\n  {\"a\":1}\n"_s, {{4, 11}}},
        {"a valid multi-line region is not looked into", u"[\n[1]\n]"_s, {{0, 7}}},
        {"LF inside a string fails the candidate", u"{\"a\n\": 1}\n[3]"_s, {{10, 13}}},
        {"a closing bracket too many fails the candidate", u"[1]]\n[2]"_s, {{5, 8}}},
        {"two values on one line", u"[1] [2]"_s, {}},
        {"brackets and escaped quotes inside strings", uR"(["]\"[", "{"])"_s, {{0, 13}}},
        {"scalars on their own lines are not regions", u"true\n42\n\"s\"\nnull"_s, {}},
        {"prose before the bracket on the same line", u"see [1]"_s, {}},
        {"a syntax error inside balanced brackets", u"{\"a\" 1}"_s, {}},
        {"positions are UTF-16 units", u"\u00e9\U0001F600\n[\"\U0001F600\"]"_s, {{4, 10}}},
        {"empty text", QString(), {}},
        {"blank lines only", u"\n  \n\t\n"_s, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JSONRegions::find(row.text), row.regions);
    }
}

TEST(JSONRegions, LimitKeepsRegionsThatTouchIt)
{
    const QString text = u"[1]\nfoo\n[2]\nbar\n[3]"_s; // regions [0,3) [8,11) [16,19)
    struct Row {
        const char* name;
        TextRange limit;
        QList<TextRange> regions;
    };
    // A region counts when it ends at or after lo and starts at or before hi. With the limit [4,
    // 8), the region [0, 3) ends before 4 and is dropped, while [8, 11) starts exactly at 8 and
    // stays.
    const Row rows[] = {
        {"whole text", {0, 19}, {{0, 3}, {8, 11}, {16, 19}}},
        {"a region ending before lo or starting after hi is left out", {4, 8}, {{8, 11}}},
        {"touching at both bounds counts", {3, 16}, {{0, 3}, {8, 11}, {16, 19}}},
        {"between regions", {12, 15}, {}},
        {"empty limit inside a region", {9, 9}, {{8, 11}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JSONRegions::find(text, row.limit), row.regions);
    }
}

// A line of "[" never closes, so every one of them scans to the end of the text: the work grows
// with the square of the line count until the budget of 4 × length + 1,000,000 steps runs out.
TEST(JSONRegions, StopsWhenTheWorkBudgetRunsOut)
{
    const auto openLinesThenRegion = [](int lines) -> QString {
        return u"[\n"_s.repeated(lines) + u"[1]"_s;
    };
    const QString cheap = openLinesThenRegion(500);
    // With 500 open lines the scan stays within the budget, and the final [1] at units 1000 to
    // 1003 is found.
    ASSERT_EQ(JSONRegions::find(cheap), (QList<TextRange>{{1000, 1003}}));
    // At 3000 lines the budget runs out and nothing is returned, not even the valid region at the
    // end.
    EXPECT_TRUE(JSONRegions::find(openLinesThenRegion(3000)).isEmpty());
    // Lines that start no candidate cost nothing, however long the text.
    const QString prose = u"words and more words\n"_s.repeated(200'000) + u"[1]"_s;
    // About 4.2 million units of prose still yield the single region at the end.
    EXPECT_EQ(JSONRegions::find(prose).size(), 1);
}

} // namespace

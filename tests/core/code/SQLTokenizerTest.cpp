/*
 * Tests the SQL tokenizer alone, using the rows and "kind text" helper from CodeTokenText. It
 * covers keyword, string, number, operator and comment colouring, and reading only a given span.
 */
#include "QuendrilCore/code/SQLTokenizer.h"

#include "CodeTokenText.h"

#include <gtest/gtest.h>

using CodeTokenText::Row;

TEST(SQLTokenizer, ColoursKeywordsStringsNumbersAndComments)
{
    // Keywords match in any case, and double-quoted identifiers, words holding digits or "$", and
    // "order_by" get no token. "4." yields only the number "4".
    const Row rows[] = {
        {"query with a comment",
         u"SELECT id FROM users WHERE name = 'x' -- c"_qs,
         {u"keyword SELECT"_qs, u"keyword FROM"_qs, u"keyword WHERE"_qs, u"operator ="_qs,
          u"string 'x'"_qs, u"comment -- c"_qs}},
        {"lower case keyword", u"select 1"_qs, {u"keyword select"_qs, u"number 1"_qs}},
        {"doubled apostrophe stays inside", u"'it''s' x"_qs, {u"string 'it''s'"_qs}},
        {"quoted identifier is not coloured", u"\"FROM\" AS"_qs, {u"keyword AS"_qs}},
        {"decimal number and comparison",
         u"a<=3.25 <> 4."_qs,
         {u"operator <="_qs, u"number 3.25"_qs, u"operator <>"_qs, u"number 4"_qs}},
        {"block comment", u"/* a\nb */ NULL"_qs, {u"comment /* a\nb */"_qs, u"keyword NULL"_qs}},
        {"unclosed block comment", u"x /* y"_qs, {u"comment /* y"_qs}},
        {"words with dollar and digits", u"t$1 x2 order_by"_qs, {}},
        {"a lone minus and slash are operators",
         u"a - b / c"_qs,
         {u"operator -"_qs, u"operator /"_qs}},
        {"unclosed string", u"'abc"_qs, {u"string 'abc"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CodeTokenText::shown(row.body, SQLTokenizer::tokens(row.body, {0, row.body.size()})),
                  row.tokens);
    }
    // Pins the SQL keyword list at 101 entries.
    EXPECT_EQ(SQLTokenizer::keywords().size(), 101u);
}

TEST(SQLTokenizer, ReadsOnlyTheGivenRange)
{
    // Positions are in the whole text, and a string is cut at the range's end.
    const QString text = u"xx'abc' -- z"_qs;
    // Span {2, 4} is "'abc", so the string token ends at the span's end, before the closing
    // apostrophe, and "-- z" is never read.
    const QList<CodeToken> sql = SQLTokenizer::tokens(text, {2, 4});
    ASSERT_EQ(sql.size(), 1);
    EXPECT_EQ(sql[0], (CodeToken{CodeTokenKind::string, {2, 4}}));
}

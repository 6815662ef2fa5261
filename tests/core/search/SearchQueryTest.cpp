/*
 * Checks how SearchQuery splits raw text into folded terms: each row gives an input and the exact
 * terms expected, and isEmpty must agree with whether that list is empty.
 */
#include "QuendrilCore/search/SearchQuery.h"

#include <gtest/gtest.h>

TEST(SearchQuery, SplitsWordsAndPhrases)
{
    // Rows cover many kinds of white space as word breaks, straight and fullwidth quotes as phrase
    // marks whose inner spacing is kept but whose ends are trimmed, and standalone accents, which
    // become a space inside a term but vanish at its edges.
    const struct {
        const char* name;
        QString text;
        QList<QString> terms;
    } rows[] = {
        {"one word, folded", u"Café"_qs, {u"cafe"_qs}},
        {"words with extra spaces", u"  Café  BAR "_qs, {u"cafe"_qs, u"bar"_qs}},
        {"quoted phrase is one term", u"\"New  York\" pizza"_qs, {u"new  york"_qs, u"pizza"_qs}},
        {"quote ends a word", u"a\"b c\"d"_qs, {u"a"_qs, u"b c"_qs, u"d"_qs}},
        {"phrase is trimmed", u"\" padded \""_qs, {u"padded"_qs}},
        {"unclosed quote runs to the end", u"x \"open phrase "_qs, {u"x"_qs, u"open phrase"_qs}},
        {"typographic quotes are ordinary", u"\u201Cword\u201D"_qs, {u"\u201Cword\u201D"_qs}},
        {"ideographic space", u"a\u3000b"_qs, {u"a"_qs, u"b"_qs}},
        {"line breaks and tabs",
         u"a\nb\tc\r\nd\u2028e"_qs,
         {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs}},
        {"no-break space", u"a\u00A0b"_qs, {u"a"_qs, u"b"_qs}},
        {"fullwidth quotes", u"\uFF02New York\uFF02"_qs, {u"new york"_qs}},
        // These fold to a space and a mark, yet are no word break as typed.
        {"standalone accent inside a word", u"don\u00B4t"_qs, {u"don t"_qs}},
        {"kana voiced mark inside a word", u"\u304B\u309B\u3042"_qs, {u"\u304B \u3042"_qs}},
        {"standalone accents at a word's edges", u"\u00B4don\u02DC ok"_qs, {u"don"_qs, u"ok"_qs}},
        {"standalone accent in a phrase", u"\"don\u00A8t  go\""_qs, {u"don t  go"_qs}},
        {"only standalone accents", u"\u00B4 \u00AF\u02DD"_qs, {}},
        {"only white space", u" \t\n\u3000 "_qs, {}},
        {"empty quotes", u"\"\" \"  \""_qs, {}},
        {"empty", QString(), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The constructor alone does the splitting; terms is read straight after.
        const SearchQuery query(row.text);
        EXPECT_EQ(query.terms, row.terms);
        EXPECT_EQ(query.isEmpty(), row.terms.isEmpty());
    }
}

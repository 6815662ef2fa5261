/*
 * Table test of LineDiff::compare: each row gives an older and a newer text and the zero-based
 * line numbers expected in removed, which counts lines of the older text, and added, which counts
 * lines of the newer. Line breaks are counted as the editor counts them.
 */
#include "QuendrilPad/history/LineDiff.h"

#include <gtest/gtest.h>

TEST(LineDiff, MarksTheChangedLinesOnEachSideInTheEditorsNumbering)
{
    struct Row {
        const char* name;
        QString older;
        QString newer;
        QList<qsizetype> removed;
        QList<qsizetype> added;
    };
    const Row rows[] = {
        {"same text", u"a\nb\n"_qs, u"a\nb\n"_qs, {}, {}},
        {"one line changed", u"a\nb\nc"_qs, u"a\nB\nc"_qs, {1}, {1}},
        {"a line inserted", u"a\nc"_qs, u"a\nb\nc"_qs, {}, {1}},
        {"a paragraph deleted", u"keep\ngone 1\ngone 2\nkeep"_qs, u"keep\nkeep"_qs, {1, 2}, {}},
        {"from nothing", QString(), u"new\nlines"_qs, {0}, {0, 1}},
        {"a final line end adds an empty last line", u"a\nb"_qs, u"a\nb\n"_qs, {}, {2}},
        {"CR LF and lone CR end lines as in the editor", u"a\r\nb\rc"_qs, u"a\nX\nc"_qs, {1}, {1}},
        {"a change of line ending alone is none", u"a\r\nb"_qs, u"a\nb"_qs, {}, {}},
        {"a NUL does not make it binary", u"a\n\u0000b\nc"_qs, u"a\n\u0000B\nc"_qs, {1}, {1}},
        {"non-ASCII text", u"caf\u00E9\n\U0001F600\n"_qs, u"caf\u00E9\n\U0001F601\n"_qs, {1}, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LineDiff diff = LineDiff::compare(row.older, row.newer);
        EXPECT_EQ(diff.removed, row.removed);
        EXPECT_EQ(diff.added, row.added);
    }
}

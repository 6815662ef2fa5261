/*
 * Tests wrapping the caret's lines in a fenced code block and removing those fences again. mark
 * returns an edit plus the block body's selection after the edit. removeMarkers returns a result
 * only when the caret lies in a block, and block tells whether it does. FencedBlocks::find reads
 * the marked text back, so marking and parsing must agree on where each block starts, ends and
 * closes.
 */
#include "QuendrilCore/code/CodeMarking.h"

#include "QuendrilCore/code/FencedBlocks.h"

#include <gtest/gtest.h>

TEST(CodeMarking, MarkAndRemoveRoundTrip)
{
    const QString text = u"notes\ncd /tmp\nls -la\nend"_qs;

    // The range {6, 19} ends inside "ls -la", yet both whole lines are fenced and the selection is
    // exactly "cd /tmp\nls -la\n".
    const EditResult bash = CodeMarking::mark(text, {6, 19}, CodeLanguage::bash);
    const QString marked = bash.edit.applied(text);
    EXPECT_EQ(marked, u"notes\n```bash\ncd /tmp\nls -la\n```\nend"_qs);
    EXPECT_EQ(marked.sliced(bash.selection.lower, bash.selection.length()),
              u"cd /tmp\nls -la\n"_qs);

    // The last line has no line break, so one is added after "end" and the closing fence ends the
    // text.
    const EditResult sql = CodeMarking::mark(text, {0, text.size()}, CodeLanguage::sql);
    const QString all = sql.edit.applied(text);
    EXPECT_EQ(all, u"```sql\nnotes\ncd /tmp\nls -la\nend\n```"_qs);
    // Offset 10 falls in "notes", just past the seven characters of "```sql\n"; removal restores
    // the text and selects every line.
    const auto removed = CodeMarking::removeMarkers(all, {10, 10});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->edit.applied(all), text);
    EXPECT_EQ(removed->selection, (TextRange{0, text.size()}));

    const auto unmarked = CodeMarking::removeMarkers(marked, {20, 20});
    ASSERT_TRUE(unmarked);
    EXPECT_EQ(unmarked->edit.applied(marked), text);
    EXPECT_FALSE(CodeMarking::removeMarkers(marked, {2, 2})) << "outside every block";
}

TEST(CodeMarking, MarkingInsideABlockRewritesOnlyTheFence)
{
    const QString text = u"x\n```bash -x\necho\n```\n"_qs;
    // The caret at 14 is inside "echo", which is already in a block, so only the opening fence
    // line "```bash -x" is replaced, dropping its extra word.
    const EditResult result = CodeMarking::mark(text, {14, 14}, CodeLanguage::sql);
    const QString after = result.edit.applied(text);
    EXPECT_EQ(after, u"x\n```sql\necho\n```\n"_qs);
    EXPECT_EQ(after.sliced(result.selection.lower, result.selection.length()), u"echo\n"_qs);

    // The caret on the closing fence's end still belongs to the block.
    EXPECT_TRUE(CodeMarking::block({21, 21}, text));
    // Offset 22 is the text's end, past the closing fence's line break, and offset 0 lies before
    // the opening fence.
    EXPECT_FALSE(CodeMarking::block({22, 22}, text));
    EXPECT_FALSE(CodeMarking::block({0, 0}, text));

    // Whatever ends the fence's line stays after the new fence.
    for (const QString& end : {u"\u2028"_qs, u"\u2029"_qs, u"\u0085"_qs}) {
        const QString separated = u"```bash"_qs + end + u"ls\n```\n"_qs;
        EXPECT_EQ(CodeMarking::mark(separated, {9, 9}, CodeLanguage::sql).edit.applied(separated),
                  u"```sql"_qs + end + u"ls\n```\n"_qs);
    }
}

TEST(CodeMarking, RemovingAnUnclosedBlockKeepsItsBody)
{
    const QString text = u"a\n```sql\nselect\n"_qs;
    // Offset 5 is on the opening fence; with no closing fence the body "select\n" runs to the end
    // and is kept.
    const auto removed = CodeMarking::removeMarkers(text, {5, 5});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->edit.applied(text), u"a\nselect\n"_qs);
    // A closing fence followed by more text keeps its line break.
    const QString closed = u"```\nx\n```\ny"_qs;
    // Both with LF and with a lone CR after the closing fence, "y" ends up straight after the body
    // "x\n".
    EXPECT_EQ(CodeMarking::removeMarkers(closed, {0, 0})->edit.applied(closed), u"x\ny"_qs);
    const QString closedByCR = u"```\nx\n```\ry"_qs;
    EXPECT_EQ(CodeMarking::removeMarkers(closedByCR, {0, 0})->edit.applied(closedByCR), u"x\ny"_qs);
}

// Whatever ends the marked lines, the closing fence gets a line break of its own, so the block
// closes there, and removing the markers gives back the text as it was.
TEST(CodeMarking, MarkingClosesTheBlockWhateverEndsTheLines)
{
    // With a line break on the caret's line, the closing fence comes after it and gets a new LF
    // ("a\rx\r" becomes "a\r```bash\nx\r```\n"). With none, an LF is put before the fence and none
    // after ("a\nx" becomes "a\n```bash\nx\n```").
    struct Row {
        const char* name;
        QString text;
        qsizetype caret;
        QString marked;
    } rows[] = {
        {"lone CR before more text", u"a\na`\ra"_qs, 4, u"a\n```bash\na`\r```\na"_qs},
        {"lone CR", u"x\ra"_qs, 0, u"```bash\nx\r```\na"_qs},
        {"lone CR ending the text", u"a\rx\r"_qs, 2, u"a\r```bash\nx\r```\n"_qs},
        {"CR LF", u"x\r\na"_qs, 0, u"```bash\nx\r\n```\na"_qs},
        {"LF", u"x\na"_qs, 0, u"```bash\nx\n```\na"_qs},
        {"no line break", u"a\nx"_qs, 2, u"a\n```bash\nx\n```"_qs},
        {"line separator", u"x\u2028a"_qs, 0, u"```bash\nx\u2028```\na"_qs},
        {"paragraph separator", u"x\u2029a"_qs, 0, u"```bash\nx\u2029```\na"_qs},
        {"next line", u"x\u0085a"_qs, 0, u"```bash\nx\u0085```\na"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EditResult mark = CodeMarking::mark(row.text, {row.caret, row.caret},
                                                  CodeLanguage::bash);
        const QString marked = mark.edit.applied(row.text);
        EXPECT_EQ(marked, row.marked);
        // Parsing must find one closed block whose body is exactly the selection mark returned,
        // even when a line ends in a lone CR or a separator.
        const QList<FencedBlock> blocks = FencedBlocks::find(marked);
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_TRUE(blocks[0].closeFence);
        EXPECT_EQ(blocks[0].body.location, mark.selection.lower);
        EXPECT_EQ(blocks[0].body.end(), mark.selection.upper);

        // Passing the whole body selection, not just a caret, must also find the block and restore
        // the row's text.
        const auto removed = CodeMarking::removeMarkers(marked, mark.selection);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->edit.applied(marked), row.text);
    }
}

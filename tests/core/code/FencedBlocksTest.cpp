/*
 * Tests finding fenced blocks and reading the language word after an opening fence. find returns
 * each block's opening fence, body and optional closing fence as spans, plus a language when the
 * word is known. shown prints them as "language|open|body|close" so a whole text's blocks compare
 * as one list.
 */
#include "QuendrilCore/code/FencedBlocks.h"

#include <gtest/gtest.h>

namespace {

// The fenced blocks as "language|open|body|close" strings of their texts.
QStringList shown(QStringView text)
{
    QStringList out;
    for (const FencedBlock& b : FencedBlocks::find(text)) {
        const auto part = [&](TextSpan s) { return text.sliced(s.location, s.length); };
        out << QString((b.language ? codeLanguageValue(*b.language) : u"none") + u'|' +
                       part(b.openFence) + u'|' + part(b.body) + u'|' +
                       (b.closeFence ? part(*b.closeFence) : u"-"));
    }
    return out;
}

} // namespace

TEST(FencedBlocks, FindsBlocksAndTheirLanguage)
{
    // Fences are trimmed of surrounding blanks and line ends. A longer run of backticks closes a
    // block, while a fence followed by a word does not. An unclosed block runs to the text's end
    // with no closing fence.
    struct Row {
        const char* name;
        QString text;
        QStringList blocks;
    } rows[] = {
        {"bash block", u"a\n```bash\nls\n```\nb"_qs, {u"bash|```bash|ls\n|```"_qs}},
        {"fence trimmed of blanks and CR LF",
         u"  ```sql  \r\nx\r\n\t```\t\r\n"_qs,
         {u"sql|```sql|x\r\n|```"_qs}},
        {"unknown word opens a block without language",
         u"```python\nx\n```"_qs,
         {u"none|```python|x\n|```"_qs}},
        {"no word", u"```\nx\n```"_qs, {u"none|```|x\n|```"_qs}},
        {"four backticks close, a fence with a word does not",
         u"```sh\na\n```sql\nb\n````\nc"_qs,
         {u"bash|```sh|a\n```sql\nb\n|````"_qs}},
        {"fences ended by separators and NEL",
         u"```bash\u2028ls\u2029```\u0085b"_qs,
         {u"bash|```bash|ls\u2029|```"_qs}},
        {"unclosed block runs to the end", u"```zsh\nx\ny"_qs, {u"bash|```zsh|x\ny|-"_qs}},
        {"two blocks", u"```\n```\n```sql\n"_qs, {u"none|```||```"_qs, u"sql|```sql||-"_qs}},
        {"two backticks are text", u"``bash\nx"_qs, {}},
        {"empty text", QString(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shown(row.text), row.blocks);
    }

    // Only the first word counts, in any case and after leading blanks; "shell" maps to bash while
    // "sqlite" gives no language.
    struct Word {
        QString after;
        std::optional<CodeLanguage> language;
    } words[] = {
        {u"BASH"_qs, CodeLanguage::bash},    {u"bash -x"_qs, CodeLanguage::bash},
        {u"  shell"_qs, CodeLanguage::bash}, {u"Sql"_qs, CodeLanguage::sql},
        {u"sqlite"_qs, std::nullopt},        {QString(), std::nullopt},
    };
    for (const Word& word : words) {
        SCOPED_TRACE(word.after.toStdString());
        EXPECT_EQ(FencedBlocks::language(word.after), word.language);
    }
}

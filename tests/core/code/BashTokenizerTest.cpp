/*
 * Tests BashTokenizer, which splits shell text into coloured tokens. A word in command position
 * becomes a command, a later word becomes a flag only if it starts with a dash, and keywords count
 * only where a command could stand. CodeTokenText::shown turns each token into "kind text" so it
 * can be compared with the rows.
 */
#include "QuendrilCore/code/BashTokenizer.h"

#include "CodeTokenText.h"

#include <gtest/gtest.h>

using CodeTokenText::Row;

TEST(BashTokenizer, ColoursByPosition)
{
    // Arguments without a colour give no token, so "prod" and the "b" in "a b\nc" are missing from
    // the expected lists.
    const Row rows[] = {
        {"commands, string, operator, flag, comment and variable",
         u"cd \"/src\" && ./run.sh prod --start # go\necho $HOME"_qs,
         {u"command cd"_qs, u"string \"/src\""_qs, u"operator &&"_qs, u"command ./run.sh"_qs,
          u"flag --start"_qs, u"comment # go"_qs, u"command echo"_qs, u"variable $HOME"_qs}},
        {"assignment before a command", u"FOO=1 make"_qs, {u"variable FOO"_qs, u"command make"_qs}},
        {"keyword keeps command position", u"if test"_qs, {u"keyword if"_qs, u"command test"_qs}},
        {"no comment inside a word", u"a#b"_qs, {u"command a#b"_qs}},
        {"keywords only in command position",
         u"echo if; then"_qs,
         {u"command echo"_qs, u"operator ;"_qs, u"keyword then"_qs}},
        {"flag stops at its equals sign",
         u"ls --color=auto -"_qs,
         {u"command ls"_qs, u"flag --color"_qs}},
        {"pipe and doubled redirect",
         u"a | b >> f"_qs,
         {u"command a"_qs, u"operator |"_qs, u"command b"_qs, u"operator >>"_qs}},
        {"special and braced variables",
         u"x $? ${a b} $"_qs,
         {u"command x"_qs, u"variable $?"_qs, u"variable ${a b}"_qs}},
        {"command substitution",
         u"x $(date)"_qs,
         {u"command x"_qs, u"operator $("_qs, u"command date"_qs, u"operator )"_qs}},
        {"escaped quote and a string over lines",
         u"echo \"a\\\"b\nc\" d"_qs,
         {u"command echo"_qs, u"string \"a\\\"b\nc\""_qs}},
        {"apostrophe string ends at a line break, out of command position",
         u"echo 'ab\nls -l"_qs,
         {u"command echo"_qs, u"string 'ab\n"_qs, u"flag -l"_qs}},
        {"unclosed string runs to the end",
         u"echo \"abc"_qs,
         {u"command echo"_qs, u"string \"abc"_qs}},
        {"line break restores command position", u"a b\nc"_qs, {u"command a"_qs, u"command c"_qs}},
        {"equals first is no assignment", u"=x y"_qs, {u"command =x"_qs}},
        {"word right after a variable",
         u"$HOME/bin x"_qs,
         {u"variable $HOME"_qs, u"command /bin"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The range covers the whole body, from 0 to its size.
        EXPECT_EQ(CodeTokenText::shown(row.body, BashTokenizer::tokens(row.body, {0, row.body.size()})),
                  row.tokens);
    }
    // The keyword table must hold exactly 20 words.
    EXPECT_EQ(BashTokenizer::keywords().size(), 20u);
}

TEST(BashTokenizer, ReadsOnlyTheGivenRange)
{
    // Positions are in the whole text, and a string is cut at the range's end.
    const QString bash = u"echo \"a\" b"_qs;
    // Range {5, 2} covers only the quote and the a of "a", so the string stops at the range's end.
    // Range {2, 2} is the "ho" of echo, which starts the range and so counts as a command.
    EXPECT_EQ(BashTokenizer::tokens(bash, {5, 2}),
              (QList<CodeToken>{{CodeTokenKind::string, {5, 2}}}));
    EXPECT_EQ(BashTokenizer::tokens(bash, {2, 2}),
              (QList<CodeToken>{{CodeTokenKind::command, {2, 2}}}))
        << "a word starting the range is a command";
}

/*
 * Tests two parts of an add-on: how its header text is parsed into a name, an input kind and an
 * optional show-when pattern, and how applies decides whether the add-on fits a given input,
 * including a step budget shared across several checks. Each test is table-driven, and
 * SCOPED_TRACE labels a failure with its row name. The parse rows expect an empty optional when no
 * usable name turns up. They expect an unexpected HeaderProblem when the input word is unknown or
 * the pattern does not compile, and the input is checked before the pattern.
 */
#include "QuendrilCore/addons/AddOn.h"

#include <QString>

#include <gtest/gtest.h>

using Problem = AddOn::HeaderProblem;
using Parsed = Result<std::optional<AddOn>, Problem>;

namespace {
// Wraps an AddOn in the success side of Parsed so a row can be compared with parse's Result
// directly; showWhen defaults to no pattern.
Parsed addOn(const QString& name, AddOn::Input input, std::optional<QString> showWhen = {})
{
    return std::optional<AddOn>(AddOn{name, input, std::move(showWhen)});
}
// Success holding no add-on: the header was read but gave no usable name. This differs from an
// unexpected Problem.
const Parsed none = std::optional<AddOn>();
} // namespace

TEST(AddOn, ParsesHeaders)
{
    const QString twentyLines = u"#\n"_qs.repeated(19);
    const struct {
        const char* name;
        QString header;
        Parsed expected;
    } rows[] = {
        {"all three keys",
         u"# name: Shout\n# input: selection\n# show-when: ^[a-z]+$\ntr a-z A-Z"_qs,
         addOn(u"Shout"_qs, AddOn::Input::selection, u"^[a-z]+$"_qs)},
        {"interpreter line skipped", u"#!/bin/sh\n# name: Linked\n# show-when: ^hello$\ncat\n"_qs,
         addOn(u"Linked"_qs, AddOn::Input::selection, u"^hello$"_qs)},
        {"link input, no pattern", u"# name: Echo Link\n# input: link\ncat"_qs,
         addOn(u"Echo Link"_qs, AddOn::Input::link)},
        {"slashes, key case and spaces", u"  //  Name : Two  Words \t\n// INPUT: Link\n"_qs,
         addOn(u"Two  Words"_qs, AddOn::Input::link)},
        {"CR LF lines", u"#!/bin/sh\r\n# name: Crlf\r\n# show-when: x\r\n"_qs,
         addOn(u"Crlf"_qs, AddOn::Input::selection, u"x"_qs)},
        {"no-break space trimmed", u"#\u00a0name:\u2003Wide\u00a0\n"_qs,
         addOn(u"Wide"_qs, AddOn::Input::selection)},
        {"value keeps its colons", u"# name: a: b\n"_qs,
         addOn(u"a: b"_qs, AddOn::Input::selection)},
        {"other lines do not end the header", u"echo hi\n\n# name: Late\n"_qs,
         addOn(u"Late"_qs, AddOn::Input::selection)},
        {"first name wins", u"# name: First\n# name: Second\n"_qs,
         addOn(u"First"_qs, AddOn::Input::selection)},
        {"first input wins", u"# name: N\n# input: link\n# input: text\n"_qs,
         addOn(u"N"_qs, AddOn::Input::link)},
        {"empty show-when is none", u"# name: N\n# show-when:   \n"_qs,
         addOn(u"N"_qs, AddOn::Input::selection)},
        {"unknown keys ignored", u"# author: me\n# name: N\n"_qs,
         addOn(u"N"_qs, AddOn::Input::selection)},
        {"name on line 20", twentyLines + u"# name: N"_qs, addOn(u"N"_qs, AddOn::Input::selection)},
        {"name on line 21", twentyLines + u"#\n# name: N"_qs, none},
        {"no name", u"# input: link\n"_qs, none},
        {"empty name", u"# name:  \n# input: nonsense\n# show-when: (\n"_qs, none},
        {"first name empty", u"# name:\n# name: Second\n"_qs, none},
        {"key without comment mark", u"name: Bare\n"_qs, none},
        {"unknown input", u"# name: N\n# input: Text\n"_qs,
         unexpected(Problem{Problem::Kind::unknownInput, u"Text"_qs})},
        {"input checked before pattern", u"# name: N\n# input: text\n# show-when: (\n"_qs,
         unexpected(Problem{Problem::Kind::unknownInput, u"text"_qs})},
        {"bad pattern", u"# name: N\n# show-when: (\n"_qs,
         unexpected(Problem{Problem::Kind::badPattern, u"("_qs})},
        {"bad ICU class", u"# name: N\n# show-when: [[:nope:]]\n"_qs,
         unexpected(Problem{Problem::Kind::badPattern, u"[[:nope:]]"_qs})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Result equality compares both the value and the error side, so a row expecting none
        // fails if parse reports a Problem.
        EXPECT_EQ(AddOn::parse(row.header), row.expected);
    }
}

TEST(AddOn, OffersOnlyForMatchingInput)
{
    const QString thousandA(1000, u'a');
    // Without a fixed first character the search tries every position, and `.*` runs to the end
    // of each line and back: about half a line's length in steps per unit of input.
    const QString line = QString(100, u'x') + u'\n';
    // 2000 lines of 101 characters, which is 202,000 characters, so that a `.*` search is costly
    // without matching anything.
    const QString longLines = line.repeated(2000);
    // Forty a's then "!" so `^(a+)+$` can never match and backtracks over every split of the run.
    const QString runaway = QString(40, u'a') + u"!"_qs;
    const struct {
        const char* name;
        std::optional<QString> pattern;
        QString input;
        bool expected;
    } rows[] = {
        {"lower-case word", u"^[a-z]+$"_qs, u"hello"_qs, true},
        {"digits refused", u"^[a-z]+$"_qs, u"123"_qs, false},
        {"searched anywhere", u"[0-9]"_qs, u"abc 7 def"_qs, true},
        {"anchors decide", u"^b"_qs, u"ab"_qs, false},
        {"ICU property", u"\\p{Greek}"_qs, u"x λ"_qs, true},
        {"no pattern", std::nullopt, u"anything"_qs, true},
        {"empty input", std::nullopt, QString(), false},
        {"longest input", std::nullopt, QString(AddOn::maxInput, u'a'), true},
        {"too long input", std::nullopt, QString(AddOn::maxInput + 1, u'a'), false},
        {"too long input with pattern", u"a"_qs, QString(AddOn::maxInput + 1, u'a'), false},
        {"thousand a", u"^a{1000}"_qs, thousandA + u"b"_qs, true},
        {"999 a", u"^a{1000}"_qs, thousandA.first(999) + u"b"_qs, false},
        {"not compiling", u"("_qs, u"("_qs, false},
        // Exponential backtracking gives up instead of hanging the menu.
        {"runaway pattern", u"^(a+)+$"_qs, runaway, false},
        {"runaway pattern on a large input", u"^(a+)+$"_qs, runaway + longLines, false},
        {"match after many lines", u".*TODO"_qs, longLines + u"TODO"_qs, true},
        {"match after nearly the longest input", u".*TODO"_qs, line.repeated(9900) + u"TODO"_qs,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const AddOn addOn{u"N"_qs, AddOn::Input::selection, row.pattern};
        // The one-argument applies is used here, so each row runs without a budget shared with the
        // others.
        EXPECT_EQ(addOn.applies(row.input), row.expected);
    }
}

TEST(AddOn, PatternsThatFinishAreAllDecidedAndARunawayHoldsTheMenuUpOnce)
{
    // Bounded patterns that each need more than the small share: every one gets its answer,
    // whatever the others before it spent.
    const QString line = QString(100, u'x') + u'\n';
    const QString longLines = line.repeated(2000) + u"FIXME"_qs;
    // The budget is sized from the input length, 202,005 characters here. The same budget object
    // is then passed to every call below, so the spending adds up across patterns.
    AddOn::StepBudget budget = AddOn::StepBudget::forInput(longLines.size());
    for (int i = 0; i < 5; ++i) {
        const AddOn todo{u"Todo"_qs, AddOn::Input::selection, u".*TODO%1"_qs.arg(i)};
        EXPECT_FALSE(todo.applies(longLines, budget));
    }
    // Spending more than five small shares shows that each bounded pattern went past afterRunaway
    // and still got its answer.
    EXPECT_GT(budget.spent, 5 * budget.afterRunaway) << "each needed more than the small share";
    const AddOn fixme{u"Fixme"_qs, AddOn::Input::selection, u".*FIXME"_qs};
    // After all that spending, a pattern that does match is still found.
    EXPECT_TRUE(fixme.applies(longLines, budget));

    // A runaway pattern runs out once; those after it get the small share only.
    const QString runaway = QString(40, u'a') + u"!"_qs + QString(200'000, u'x');
    const AddOn stuck{u"Stuck"_qs, AddOn::Input::selection, u"^(a+)+$"_qs};
    const AddOn quick{u"Quick"_qs, AddOn::Input::selection, u"a!"_qs};
    // A fresh budget, so the runaway case does not inherit the spending above.
    budget = AddOn::StepBudget::forInput(runaway.size());
    // Checked before the runaway, as a baseline for the same call at the end.
    EXPECT_TRUE(quick.applies(runaway, budget));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(stuck.applies(runaway, budget));
    // The first runaway call may use the whole budget, and the next two are held to afterRunaway
    // each, plus a slack of 4.
    EXPECT_LE(budget.spent, budget.whole + 2 * budget.afterRunaway + 4);
    EXPECT_TRUE(quick.applies(runaway, budget)) << "a pattern within the small share still";
}

TEST(AddOn, InputHasItsStringValue)
{
    // These strings are the same words the header's input: key accepts.
    EXPECT_EQ(AddOn::inputValue(AddOn::Input::selection), u"selection"_qs);
    EXPECT_EQ(AddOn::inputValue(AddOn::Input::link), u"link"_qs);
}

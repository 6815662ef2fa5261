/*
 * Checks the status line's timing, its sticky message and the text it shows, on a clock the test
 * sets by hand. Clocked replaces the line's now function with a field and calls tick after each
 * move. Message and opacity are therefore read at exact times with no real waiting.
 */
#include "QuendrilPad/session/StatusLine.h"

#include "ShownText.h"

#include <gtest/gtest.h>

namespace {

// A status line on a clock the test moves.
struct Clocked {
    StatusLine line;
    // The clock starts at 1000 ms, so a message shown straight away is timed from there.
    qint64 time = 1000;

    Clocked()
    {
        line.now = [this] { return time; };
    }
    void at(qint64 ms)
    {
        time = ms;
        // The line only updates on tick. Changing time alone would leave the message and opacity
        // as they were.
        line.tick();
    }
};

TEST(StatusLine, AMessageShowsThreeSecondsThenFadesForAFewTenths)
{
    Clocked c;
    c.line.show(u"Saved"_qs);
    struct Row {
        const char* name;
        qint64 time;
        QString message;
        double opacity;
    };
    // Times count from the show at 1000. The message is whole for 3000 ms, then fades linearly
    // over 400 ms, so 4200 gives 1 - 200/400 = 0.5 and 4390 gives 1 - 390/400 = 0.025. At 4400 the
    // message is gone and opacity is back to 1 for the next one.
    const Row rows[] = {
        {"just shown", 1000, u"Saved"_qs, 1},
        {"still whole before 3 s", 3999, u"Saved"_qs, 1},
        {"half faded at 3.2 s", 4200, u"Saved"_qs, 0.5},
        {"nearly gone", 4390, u"Saved"_qs, 0.025},
        {"gone at 3.4 s", 4400, QString(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.at(row.time);
        EXPECT_EQ(c.line.message(), row.message);
        EXPECT_NEAR(c.line.messageOpacity(), row.opacity, 1e-9);
    }
}

TEST(StatusLine, ALaterMessageStartsItsOwnThreeSeconds)
{
    Clocked c;
    c.line.show(u"first"_qs);
    c.at(3500);
    // Shown at 3500, the second message is still whole at 5000, which is 1500 ms in. It is gone at
    // 6900, which is 3500 + 3400.
    c.line.show(u"second"_qs);
    c.at(5000);
    EXPECT_EQ(c.line.message(), u"second"_qs);
    EXPECT_EQ(c.line.messageOpacity(), 1);
    c.at(6900);
    EXPECT_EQ(c.line.message(), QString());
}

TEST(StatusLine, TheStickyMessageComesBackAfterEachMessage)
{
    Clocked c;
    c.line.showSticky(u"Could not save."_qs);
    EXPECT_EQ(c.line.message(), u"Could not save."_qs);
    c.at(10000);
    EXPECT_EQ(c.line.message(), u"Could not save."_qs) << "a sticky message does not fade";
    for (const QString& passing : {u"one"_qs, u"two"_qs}) {
        SCOPED_TRACE(passing.toStdString());
        c.line.show(passing);
        EXPECT_EQ(c.line.message(), passing);
        // 3400 ms covers the whole show and fade, after which the sticky message returns at full
        // opacity.
        c.at(c.time + 3400);
        EXPECT_EQ(c.line.message(), u"Could not save."_qs);
        EXPECT_EQ(c.line.messageOpacity(), 1);
    }
}

TEST(StatusLine, ClearingTheStickyMessage)
{
    Clocked showing;
    showing.line.showSticky(u"Could not save."_qs);
    showing.line.clearSticky();
    EXPECT_EQ(showing.line.message(), QString());

    Clocked covered;
    covered.line.showSticky(u"Could not save."_qs);
    covered.line.show(u"Saved elsewhere"_qs);
    // Clearing the sticky message while it is covered lets the passing message finish, and nothing
    // is shown after it.
    covered.line.clearSticky();
    EXPECT_EQ(covered.line.message(), u"Saved elsewhere"_qs) << "a passing message stays";
    covered.at(covered.time + 3400);
    EXPECT_EQ(covered.line.message(), QString()) << "and nothing comes back after it";
}

TEST(StatusLine, ReplacingTheStickyMessage)
{
    Clocked showing;
    showing.line.showSticky(u"Could not save."_qs);
    showing.line.replaceSticky(u"Sheets stay locked."_qs);
    EXPECT_EQ(showing.line.message(), u"Sheets stay locked."_qs);

    Clocked covered;
    covered.line.showSticky(u"Could not save."_qs);
    covered.line.show(u"Moved to the Trash"_qs);
    // The replacement waits under the passing message and follows it when that message ends.
    covered.line.replaceSticky(u"Sheets stay locked."_qs);
    EXPECT_EQ(covered.line.message(), u"Moved to the Trash"_qs) << "a passing message stays";
    covered.at(covered.time + 3400);
    EXPECT_EQ(covered.line.message(), u"Sheets stay locked."_qs) << "and the new one follows it";
}

TEST(StatusLine, MessagesShowTheirMarkupAsText)
{
    struct Row {
        const char* name;
        QString text;
        std::function<void(StatusLine&, const QString&)> show;
    };
    // Each row feeds text holding tags through one of the show functions. The label must show the
    // characters as given, not render them.
    const Row rows[] = {
        {"an add-on's error line", u"Lint: expected <b>x</b>"_qs,
         [](StatusLine& line, const QString& text) { line.show(text); }},
        {"an image tag in a file name", u"Moved <img src=\"/etc/hostname\"> to the Trash"_qs,
         [](StatusLine& line, const QString& text) { line.show(text); }},
        {"a sticky message", u"Could not save <i>notes</i>: <br>No space left"_qs,
         [](StatusLine& line, const QString& text) { line.showSticky(text); }},
        {"a message with an action", u"Theme <u>Dusk</u> has a fault"_qs,
         [](StatusLine& line, const QString& text) {
             // The action title holds angle brackets too, though only the message label is
             // checked.
             line.showWithAction(text, u"Open <Theme>"_qs, [] {});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StatusLine line;
        row.show(line, row.text);
        EXPECT_EQ(shownText(line.messageLabel()), row.text);
    }
}

TEST(StatusLine, PositionText)
{
    StatusLine line;
    // The line number comes first, then the column, both shown as given.
    line.setPosition(12, 3);
    EXPECT_EQ(line.position(), u"Line 12, Column 3"_qs);
}

} // namespace

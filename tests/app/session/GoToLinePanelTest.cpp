/*
 * Tests the go-to-line panel by showing it over a real container widget, typing into its field
 * with simulated keys, and checking which line number reaches the onGo callback, if any. Return
 * closes the panel and calls onClose once, whether or not the text was a line number. Escape
 * closes it without calling onGo.
 */
#include "QuendrilPad/session/GoToLinePanel.h"

#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(GoToLinePanel, ReturnReadsTheLineNumber)
{
    struct Row {
        const char* name;
        QString typed;
        std::optional<qsizetype> goesTo;
    };
    // Only text that reads as a positive whole number after trimming reaches onGo. Zero, a minus
    // sign or trailing letters give nothing. A number larger than any sheet is still passed on, so
    // the panel does no range check.
    const Row rows[] = {
        {"letters", u"abc"_qs, std::nullopt},
        {"zero", u"0"_qs, std::nullopt},
        {"blanks around a number", u" 12 "_qs, 12},
        {"a negative number", u"-3"_qs, std::nullopt},
        {"a plus sign", u"+7"_qs, 7},
        {"a number with letters after it", u"12a"_qs, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"past the end of any sheet", u"99999999"_qs, 99999999},
    };
    QWidget container;
    container.resize(600, 400);
    container.show();
    // One panel serves every row, so the empty-field check on each show proves that reopening
    // clears what the previous row typed.
    GoToLinePanel panel;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<qsizetype> went;
        int closes = 0;
        panel.onGo = [&](qsizetype n) { went = n; };
        panel.onClose = [&] { ++closes; };
        panel.show(&container);
        ASSERT_TRUE(panel.isShown());
        // In the 600 by 400 container the panel sits 12 from the top and is centred across: (600 −
        // 320) / 2 = 140.
        EXPECT_EQ(panel.panel()->panelGeometry(), QRect(140, 12, 320, 44));
        EXPECT_TRUE(panel.field()->text().isEmpty());
        QTest::keyClicks(panel.field(), row.typed);
        QTest::keyClick(panel.field(), Qt::Key_Return);
        EXPECT_EQ(went, row.goesTo);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(panel.isShown());
    }
}

TEST(GoToLinePanel, EscapeClosesWithoutGoing)
{
    QWidget container;
    container.resize(600, 400);
    container.show();
    GoToLinePanel panel;
    int goes = 0;
    int closes = 0;
    panel.onGo = [&](qsizetype) { ++goes; };
    panel.onClose = [&] { ++closes; };
    panel.show(&container);
    QTest::keyClicks(panel.field(), u"5"_qs);
    QTest::keyClick(panel.field(), Qt::Key_Escape);
    EXPECT_EQ(goes, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(panel.isShown());
}

} // namespace

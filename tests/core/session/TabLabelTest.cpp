/*
 * Tests the text shown on tabs: the first non-blank line of a sheet, the title cut to 24
 * user-perceived characters with a date suffix for sheets of an earlier day, British English dates
 * in a given zone, and the title and tooltip of a conflict copy.
 */
#include "QuendrilCore/session/TabLabel.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }
} // namespace

TEST(TabLabel, FirstLineSkipsBlankLines)
{
    struct Row {
        const char* name;
        QString text;
        QString expected;
    };
    // Only the first 200 characters of a line are looked at: 200 spaces make the line blank, while
    // 199 leave room for just the "s" of the word.
    const Row rows[] = {
        {"empty", u""_qs, u""_qs},
        {"only blank lines", u"  \n\t\r\n \r"_qs, u""_qs},
        {"trimmed", u"   Shopping list  \nmilk"_qs, u"Shopping list"_qs},
        {"after CR LF and lone CR", u"\r\n\r  x\r\ny"_qs, u"x"_qs},
        {"200 spaces count as blank", QString(200, u' ') + u"hidden\nnext"_qs, u"next"_qs},
        {"199 spaces do not", QString(199, u' ') + u"shown\nnext"_qs, u"s"_qs},
        {"no-break spaces are trimmed", u"\u00A0a\u00A0"_qs, u"a"_qs},
        {"a line of Unicode spaces is blank",
         u"\u00A0\u2003\u202F\u3000\u205F\n\u2007Title\u2009"_qs, u"Title"_qs},
        {"spaces inside the line stay", u"\u3000a\u00A0b\u3000"_qs, u"a\u00A0b"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TabLabel::firstLine(row.text), row.expected);
    }
}

TEST(TabLabel, TitlesAreCutByUserPerceivedCharacters)
{
    const QTimeZone zone("Europe/London");
    const QDateTime now = at("2024-03-06T10:00:00Z");
    const QString family = u"👩‍👩‍👧"_qs;   // one character of five code points
    const QString accented = u"e\u0301"_qs; // e and a combining acute accent
    struct Row {
        const char* name;
        QString text;
        QString expected;
    };
    // Past 24 characters the title is cut to 23 plus an ellipsis, so the label stays at 24; an
    // emoji sequence, a flag or a letter with combining marks counts as one.
    const Row rows[] = {
        {"empty is New", u"\n  \n"_qs, u"New"_qs},
        {"24 characters stay whole", QString(24, u'a'), QString(24, u'a')},
        {"30 characters are cut to 23 and an ellipsis", QString(30, u'b'), QString(23, u'b') + u"…"_qs},
        {"emoji sequences count once", family.repeated(25), family.repeated(23) + u"…"_qs},
        {"combining marks count with their letter", accented.repeated(24), accented.repeated(24)},
        {"flags count once", u"🇬🇧"_qs.repeated(25), u"🇬🇧"_qs.repeated(23) + u"…"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TabLabel::label(row.text, std::nullopt, now, zone), row.expected);
        // A start an hour earlier is still today, so there is no suffix; one a day earlier adds "
        // · " and the short date.
        EXPECT_EQ(TabLabel::label(row.text, now.addSecs(-3600), now, zone), row.expected)
            << "a sheet started today carries no date";
    }
    EXPECT_EQ(TabLabel::label(u"Notes"_qs, now.addDays(-1), now, zone), u"Notes · Tue 5 Mar"_qs);
}

TEST(TabLabel, DatesAreBritishEnglishInTheGivenZone)
{
    const QLocale previous;
    // A German default locale must not change the output, and the default is put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime date = at("2024-03-05T23:03:09Z");
    EXPECT_EQ(TabLabel::shortDate(date, QTimeZone::utc()), u"Tue 5 Mar"_qs);
    // 23:03 UTC on 5 March is 08:03 on the 6th in Tokyo.
    EXPECT_EQ(TabLabel::shortDate(date, QTimeZone("Asia/Tokyo")), u"Wed 6 Mar"_qs);
    EXPECT_EQ(TabLabel::tooltip(date, QTimeZone::utc()), u"Tuesday 5 March 2024, 23:03:09"_qs);
    EXPECT_EQ(TabLabel::tooltip(std::nullopt, QTimeZone::utc()), u"New sheet, not saved yet"_qs);
    // The same calendar day in the zone decides whether a date suffix appears.
    EXPECT_EQ(TabLabel::label(u"x"_qs, date, at("2024-03-06T08:00:00Z"), QTimeZone("Asia/Tokyo")), u"x"_qs);
    QLocale::setDefault(previous);
}

TEST(TabLabel, AConflictCopySaysWhichSheetItCameFrom)
{
    const QDateTime original(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
    EXPECT_EQ(TabLabel::conflictTitle(u"Notes · Tue 5 Mar"), u"Conflict: Notes · Tue 5 Mar"_qs);
    // Given the original's date, the tooltip names the sheet by that date; without one it falls
    // back to the file name.
    EXPECT_EQ(TabLabel::conflictTooltip(u"2024-03-05 09.07.03.txt", original, QTimeZone::utc()),
              u"Conflict copy of the sheet of Tuesday 5 March 2024, 09:07:03"_qs);
    EXPECT_EQ(TabLabel::conflictTooltip(u"Notes.txt", std::nullopt, QTimeZone::utc()),
              u"Conflict copy of Notes.txt"_qs);
}

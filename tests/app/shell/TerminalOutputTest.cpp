#include "QuendrilPad/shell/TerminalOutput.h"

#include "QuendrilCore/base/FilePath.h"

#include <gtest/gtest.h>

// A sheet's name is any bytes another program chose. What a person sees of it must be text a
// terminal only shows: valid UTF-8 stays, every other byte and every control shows as "?".
TEST(TerminalOutput, SheetColumnsShowOnlyValidUTF8AndNoControls)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray shown;
    } rows[] = {
        {"plain", "2024-03-05 09.07.03.txt", "2024-03-05 09.07.03.txt"},
        {"valid multi-byte", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E\xC2\xA0.txt",
         "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E\xC2\xA0.txt"},
        {"C0, DEL and C1 as UTF-8", "a\x1b[2J\x7F\xC2\x9B" "31m.txt", "a?[2J??31m.txt"},
        {"bare 8-bit CSI", "a\x9B" "31mRED.txt", "a?31mRED.txt"},
        {"lone continuation byte", "a\x80z.txt", "a?z.txt"},
        {"Latin-1", "caf\xE9.txt", "caf?.txt"},
        {"truncated sequence", "a\xE2\x82z.txt", "a??z.txt"},
        {"truncated at the end", "a.txt\xF0\x9D\x84", "a.txt???"},
        {"overlong encodings", "\xC0\xAF\xE0\x80\x9B.txt", "?????.txt"},
        {"encoded surrogate", "\xED\xA0\x80.txt", "???.txt"},
        {"past U+10FFFF", "\xF4\x90\x80\x80.txt", "????.txt"},
    };
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScannedSheet sheet{FilePath::fromBytes(row.bytes), 0, date};
        EXPECT_EQ(TerminalOutput::sheetColumns(sheet, QTimeZone::utc()),
                  QByteArray(row.shown + "\tTue 5 Mar 2024  09:07"));
    }
}

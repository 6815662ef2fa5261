#include "QuendrilPad/shell/TerminalOutput.h"

#include "QuendrilCore/base/FilePath.h"

#include <QLocale>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TerminalOutput {

Print standardOutput()
{
    return [](const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    };
}

bool colourWanted()
{
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) && !(noColour && *noColour) && term &&
           std::strcmp(term, "dumb") != 0;
}

QByteArray printable(QStringView text)
{
    QString shown = text.toString();
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = u' ';
    }
    return shown.toUtf8();
}

QByteArray sheetColumns(const ScannedSheet& sheet, const QTimeZone& calendar)
{
    static const QLocale britishEnglish(QLocale::English, QLocale::UnitedKingdom);
    return FilePath::toBytes(sheet.name) + '\t' +
           britishEnglish.toString(sheet.date.toTimeZone(calendar), u"ddd d MMM yyyy  HH:mm")
               .toUtf8();
}

} // namespace TerminalOutput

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
    // A name is any bytes another program chose: control bytes in it would drive the terminal
    // or break the columns, so they show as "?", as ls shows them. Other bytes stay as they are.
    QByteArray name = FilePath::toBytes(sheet.name);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F)
            name[i] = '?';
        else if (byte == 0xC2 && i + 1 < name.size() &&
                 static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(name[i + 1]) < 0xA0)
            name.replace(i, 2, "?");
    }
    return name + '\t' +
           britishEnglish.toString(sheet.date.toTimeZone(calendar), u"ddd d MMM yyyy  HH:mm")
               .toUtf8();
}

} // namespace TerminalOutput

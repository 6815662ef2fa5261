#include "QuendrilPad/shell/TerminalOutput.h"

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

namespace {

// A name is any bytes another program chose: a control in it, or a byte that is not part of
// valid UTF-8 (0x9B is the 8-bit CSI), would drive the terminal or break the columns, so each
// shows as "?", as ls shows them. The scan's name already holds each such byte as a lone
// surrogate (FilePath), so the decoding that opens the file also decides what is shown.
QByteArray shownName(QStringView name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            shown.append(name.sliced(i, 2));
            ++i;
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) ||
                   QChar::isSurrogate(unit)) {
            shown.append(u'?');
        } else {
            shown.append(QChar(unit));
        }
    }
    return shown.toUtf8();
}

} // namespace

QByteArray sheetColumns(const ScannedSheet& sheet, const QTimeZone& calendar)
{
    static const QLocale britishEnglish(QLocale::English, QLocale::UnitedKingdom);
    return shownName(sheet.name) + '\t' +
           britishEnglish.toString(sheet.date.toTimeZone(calendar), u"ddd d MMM yyyy  HH:mm")
               .toUtf8();
}

} // namespace TerminalOutput

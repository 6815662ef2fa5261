/*
 * Builds tab titles and tooltips. label takes firstLine of the sheet and shortens it by grapheme
 * clusters. It appends a short date when the sheet's calendar day differs from now's in the given
 * time zone. tooltip and the conflict helpers wrap fixed English phrases around dates formatted
 * with one cached British English locale, so the output never follows the system locale.
 */
#include "QuendrilCore/session/TabLabel.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace {

const QLocale& britishEnglish()
{
    // A function-local static, built once on first use; C++ makes that initialisation thread-safe.
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

// The code-unit length of the first `count` grapheme clusters of `text` (all of it if shorter).
qsizetype clusterPrefixLength(QStringView text, int count, int* clusters = nullptr)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    int seen = 0;
    qsizetype end = 0;
    // Each boundary ends one cluster, so "e" followed by a combining accent counts once. The
    // boundary finder returns -1 when the text runs out.
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++seen;
    }
    if (clusters)
        *clusters = seen;
    return end;
}

int clusterCount(QStringView text, int atMost)
{
    int count = 0;
    clusterPrefixLength(text, atMost, &count);
    return count;
}

// Any Unicode white space: a title of no-break or ideographic spaces would be invisible. Line
// feeds and carriage returns never get here, they split the lines.
bool isBlank(QChar c)
{
    return c.isSpace();
}

QStringView trimmedOfWhiteSpace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

namespace TabLabel {

QString firstLine(QStringView text)
{
    qsizetype start = 0;
    // The loop runs on start == size, so an empty text is still tested once, and so is an empty
    // last line after a final break.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = text.sliced(start, end - start);
        // Only the first 200 clusters are trimmed and tested, so text after 200 blanks is not
        // seen, and a title is never longer than 200 clusters.
        const QStringView trimmed = trimmedOfWhiteSpace(line.first(clusterPrefixLength(line, 200)));
        if (!trimmed.isEmpty())
            return trimmed.toString();
        if (end >= text.size())
            break;
        // CR LF steps over both units, so the LF does not make an extra empty line; a lone CR or
        // LF steps over one.
        start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    }
    return {};
}

QString label(QStringView text, const std::optional<QDateTime>& sheetDate, const QDateTime& now,
              const QTimeZone& calendar)
{
    QString title = firstLine(text);
    if (title.isEmpty())
        title = QStringLiteral("New");
    else if (clusterCount(title, maxLength + 1) > maxLength)
        title = title.left(clusterPrefixLength(title, maxLength - 1)) + QChar(0x2026);

    // Compares calendar days in `calendar`, so a sheet started at 23:50 gets a date just after
    // midnight.
    if (sheetDate && sheetDate->toTimeZone(calendar).date() != now.toTimeZone(calendar).date())
        title += u" \u00B7 " + shortDate(*sheetDate, calendar);
    return title;
}

QString shortDate(const QDateTime& date, const QTimeZone& calendar)
{
    return britishEnglish().toString(date.toTimeZone(calendar), u"ddd d MMM");
}

QString tooltip(const std::optional<QDateTime>& sheetDate, const QTimeZone& calendar)
{
    if (!sheetDate)
        return QStringLiteral("New sheet, not saved yet");
    return britishEnglish().toString(sheetDate->toTimeZone(calendar), u"dddd d MMMM yyyy, HH:mm:ss");
}

QString conflictTitle(QStringView title)
{
    return QString(u"Conflict: " + title);
}

QString conflictTooltip(QStringView originalName, const std::optional<QDateTime>& originalDate,
                        const QTimeZone& calendar)
{
    if (originalDate)
        return QString(u"Conflict copy of the sheet of " + tooltip(originalDate, calendar));
    return QString(u"Conflict copy of " + originalName);
}

} // namespace TabLabel

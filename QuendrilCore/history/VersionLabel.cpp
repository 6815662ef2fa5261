/*
 * Formats a version's time relative to a reference time in a given zone, and a byte count in
 * decimal units with one decimal place.
 */
#include "QuendrilCore/history/VersionLabel.h"

#include <QLocale>

namespace VersionLabel {

QString time(const QDateTime& time, const QDateTime& now, const QTimeZone& calendar)
{
    const QDateTime local = time.toTimeZone(calendar);
    const QDate today = now.toTimeZone(calendar).date();
    // Fixed English names, like every other text of the application.
    const QLocale c = QLocale::c();
    // Both dates are taken in the calendar's zone, so "today" follows that zone's midnight rather
    // than UTC's.
    if (local.date() == today)
        return u"Today " + c.toString(local, QStringLiteral("HH:mm"));
    if (local.date().year() == today.year())
        return c.toString(local, QStringLiteral("ddd d MMM HH:mm"));
    return c.toString(local, QStringLiteral("ddd d MMM yyyy HH:mm"));
}

QString size(qint64 bytes)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1000, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

} // namespace VersionLabel

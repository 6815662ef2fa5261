#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// How a version is named in lists: its time as "Today 14:05", "Tue 5 Mar 09:12", or with the
// year when it is not this year's ("Tue 5 Mar 2024 09:12"), in the calendar's zone; and its size
// as "532 bytes", "1.2 KB", "3.4 MB" (powers of 1000).
namespace VersionLabel {

[[nodiscard]] QString time(const QDateTime& time, const QDateTime& now, const QTimeZone& calendar);
[[nodiscard]] QString size(qint64 bytes);

} // namespace VersionLabel

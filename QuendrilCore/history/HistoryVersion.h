#pragma once

#include <QDateTime>
#include <QString>

// One earlier version of a sheet as the history lists it: its file, when it was kept, and the
// size of its text in UTF-8 bytes (a sealed version's file is larger).
struct HistoryVersion {
    QString path;
    QDateTime time;
    qint64 size = 0;
    bool sealed = false;

    bool operator==(const HistoryVersion&) const = default;
};

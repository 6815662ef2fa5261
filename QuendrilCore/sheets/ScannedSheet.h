#pragma once

#include <QDateTime>
#include <QString>

// One entry of a folder scan: the file name (no folder), its size in bytes and the sheet's date.
// The name is `FilePath::fromBytes` of the directory entry, so a name that is not UTF-8 keeps its
// bytes and the folder plus the name opens the file.
struct ScannedSheet {
    QString name;
    qint64 size = 0;
    QDateTime date;

    bool operator==(const ScannedSheet&) const = default;
};

#pragma once

#include "QuendrilCore/sheets/SaveEvent.h"
#include "QuendrilCore/sheets/SheetFile.h"

#include <QList>
#include <QString>

// What applying an edit did beyond changing the text.
struct EditEffect {
    enum class Kind {
        normal,
        // The edit started a new sheet; `old` now holds `text` on disk.
        startedNewSheet,
    };
    Kind kind = Kind::normal;
    SheetFile old;
    QString text;
    // Files a clear had to write before it could go ahead, besides `old`'s text: earlier clears
    // that were waiting for the disk (`finishedClear`) and another program's version kept beside
    // the old text (`keptBoth`). Set on a normal effect too, as a clear left pending may have
    // written them first.
    QList<SaveEvent> saves;

    static EditEffect normal() { return {}; }
    static EditEffect startedNewSheet(SheetFile old, QString text)
    {
        return {Kind::startedNewSheet, std::move(old), std::move(text), {}};
    }

    bool operator==(const EditEffect&) const = default;
};

#pragma once

#include "QuendrilCore/sheets/SheetFile.h"

#include <QString>

// What a save wrote.
struct SaveEvent {
    enum class Kind {
        // A new file was made: `file`.
        created,
        // `file` was written.
        wrote,
        // `file` holds `text` and is not the document's: a pending clear reached the disk (the
        // document is a new sheet), or a write landed after the document moved to another sheet.
        finishedClear,
        // Another program had changed `file`: its version, `text`, was kept as the new sheet
        // `theirs`, and then `file` was written.
        keptBoth,
    };
    Kind kind = Kind::wrote;
    SheetFile file;
    QString text;
    SheetFile theirs;

    static SaveEvent created(SheetFile file) { return {Kind::created, std::move(file), {}, {}}; }
    static SaveEvent wrote(SheetFile file) { return {Kind::wrote, std::move(file), {}, {}}; }
    static SaveEvent finishedClear(SheetFile old, QString text)
    {
        return {Kind::finishedClear, std::move(old), std::move(text), {}};
    }
    static SaveEvent keptBoth(SheetFile file, SheetFile theirs, QString theirText)
    {
        return {Kind::keptBoth, std::move(file), std::move(theirText), std::move(theirs)};
    }

    bool operator==(const SaveEvent&) const = default;
};

#pragma once

#include "QuendrilCore/sheets/FileStamp.h"
#include "QuendrilCore/sheets/PendingClear.h"
#include "QuendrilCore/sheets/SheetFile.h"

#include <QDateTime>
#include <QString>

#include <optional>

class SheetStore;

// The file work of one save, decided by the document on the main thread from its state then:
// the text of that moment and where it goes. `run` touches only the store and its own copies,
// so it may run on any thread; the document takes the outcome back with `finishSave`.
struct SaveJob {
    enum class Kind {
        // A new sheet named after `date`.
        create,
        // Replaces `file`.
        write,
    };
    // What `run` did: the file now holding `text` and its stamp right after, or a failure.
    struct Outcome {
        bool succeeded = false;
        // Another program replaced the file after the plan: nothing was written, and the next
        // plan takes their version in first. Not a failure.
        bool changedMeanwhile = false;
        SheetFile file;
        std::optional<FileStamp> stamp;
        // The text is in place (`succeeded`), but the folder's flush after the rename failed, so
        // the save is still reported as failed.
        bool folderNotFlushed = false;

        bool operator==(const Outcome&) const = default;
    };

    Kind kind = Kind::write;
    QString text;
    SheetFile file;
    QDateTime date;
    // For `write`: the file's stamp when planned; the write gives way if it changes.
    std::optional<FileStamp> expected;
    // For `write`: the file was gone when planned; the write gives way to one that appears.
    bool expectedGone = false;
    // The pending clear whose old text this writes, if it finishes one.
    std::optional<PendingClear> clear;
    // The document's identity when planned: a write that lands after the document changed
    // sheets does not attach it to the file written.
    quint64 identity = 0;

    [[nodiscard]] Outcome run(SheetStore& store) const;
};

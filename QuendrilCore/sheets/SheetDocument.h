#pragma once

#include "QuendrilCore/sheets/CloseAction.h"
#include "QuendrilCore/text/EditEffect.h"
#include "QuendrilCore/text/EditOrigin.h"
#include "QuendrilCore/sheets/FileStamp.h"
#include "QuendrilCore/sheets/PendingClear.h"
#include "QuendrilCore/sheets/ReloadOutcome.h"
#include "QuendrilCore/sheets/SaveEvent.h"
#include "QuendrilCore/sheets/SaveJob.h"
#include "QuendrilCore/sheets/SheetFile.h"
#include "QuendrilCore/sheets/TextBuffer.h"
#include "QuendrilCore/text/TextEdit.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class SheetStore;

// One open sheet: its text, the file it belongs to, and the rules that decide what reaches the
// disk. A new sheet gets its file at its first save; select-all-and-type starts a new sheet and
// leaves the old file as it was; an emptied sheet is never written; a file another program
// changed is taken over, or kept beside the user's unsaved text. It does no timing and no I/O of
// its own: every operation that may touch the disk is given the store, and a save's file work
// can be handed out as a `SaveJob`. Main thread only.
class SheetDocument {
public:
    // A new empty sheet without a file.
    SheetDocument() = default;
    // A sheet read from disk; `stamp` is the file's stamp when it was read, if known.
    SheetDocument(SheetFile file, QString text, std::optional<FileStamp> stamp);

    const std::optional<SheetFile>& file() const { return m_file; }
    const QString& text() const { return m_buffer.text(); }
    qsizetype length() const { return m_buffer.size(); }
    bool isEmpty() const { return m_buffer.isEmpty(); }
    bool lastSaveFailed() const { return m_lastSaveFailed; }
    // What the file is known to hold; none without a file.
    const std::optional<QString>& lastSavedText() const { return m_savedText; }
    const std::optional<QDateTime>& startTime() const { return m_startTime; }
    // The oldest clear still waiting for the disk, if any.
    std::optional<PendingClear> pendingClear() const
    {
        return m_pendingClears.isEmpty() ? std::nullopt : std::optional(m_pendingClears.first());
    }
    // Every clear still waiting for the disk, oldest first; each old text gets written in turn.
    const QList<PendingClear>& pendingClears() const { return m_pendingClears; }
    const std::optional<FileStamp>& diskStamp() const { return m_diskStamp; }

    // The first `count` code units, widened so that no composed character is cut.
    [[nodiscard]] QString prefix(qsizetype count) const;
    // Whether a save has anything to do.
    [[nodiscard]] bool isDirty() const;
    // True only for the stamp of the document's own last write or read: a file event to ignore.
    [[nodiscard]] bool isOwnSave(const std::optional<FileStamp>& stamp) const;

    // Applies one edit. Typing over the whole text (more than one code unit) starts a new sheet
    // once the old text is safe on disk; until it is, the clear stays pending. A clear made while
    // another is pending queues its old text behind the first as a new sheet of its own. What a
    // clear had to write first, beyond the old text, is in the effect's `saves`.
    EditEffect apply(const TextEdit& edit, EditOrigin origin, const QDateTime& now,
                     SheetStore& store);

    // Pulls the editor's text in if it differs; texts over 2,000,000 code units of equal length
    // are compared at both ends only. A long text is taken in either way, shared, so that the
    // editor and the document hold one buffer.
    void syncWith(const QString& text, const QDateTime& now);
    // The same with an exact comparison.
    void sync(const QString& text, const QDateTime& now);
    // Saves if dirty. Never writes an empty text, and never writes over a file another program
    // changed without taking its text in or keeping a copy of it first (`keptBoth`; an emptied
    // file needs no copy). Pending clears are finished one per call, oldest first. `now` dates
    // the sheets made without a start time of their own.
    std::optional<SaveEvent> saveIfNeeded(SheetStore& store, const QDateTime& now);

    // `saveIfNeeded` in two halves, for a write that runs off the main thread. `beginSave`
    // decides from the state now and returns the job to run, or none when there is nothing to
    // write or the save was done here (a file another program changed is dealt with at once, as
    // `saveIfNeeded` does; `event` then holds its result). Until `finishSave` takes the job's
    // outcome back, edits go on, a clear stays pending, and no other save may begin. A text
    // renamed into place whose folder could not be flushed counts as saved, so that its stamp is
    // known for ours, yet sets `lastSaveFailed`.
    std::optional<SaveJob> beginSave(SheetStore& store, const QDateTime& now,
                                     std::optional<SaveEvent>& event);
    std::optional<SaveEvent> finishSave(const SaveJob& job, const SaveJob::Outcome& outcome,
                                        const QDateTime& now);
    // Between `beginSave` returning a job and `finishSave`.
    [[nodiscard]] bool isWriting() const { return m_writing; }

    // Reacts to `diskText` found in the file: takes it over, or keeps both versions when the user
    // has unsaved text. An empty `diskText` against unsaved text changes nothing: the document
    // stays dirty and its next save writes the text over the emptied file. While a clear is
    // pending the file belongs to the old text: nothing changes, and the clear's save later
    // keeps the other program's text and gives the old text a sheet of its own.
    // `readStamp` is the stamp of the version `diskText` came from (`SheetStore::read` gives it;
    // by default, the file's stamp now): it is recorded with `diskText`, and the user's text goes
    // over the file only while it still has that stamp, so a version written after the read is
    // never lost (at worst it is read once more); the document then stays dirty for its turn.
    ReloadOutcome reload(const QString& diskText, SheetStore& store, const QDateTime& now,
                         std::optional<FileStamp> readStamp = std::nullopt);

    // Moving the file to the Trash when the tab closes on an emptied sheet, but only while the
    // file is the version the document last wrote or read: one another program wrote since, not
    // yet taken in, stays where it is.
    [[nodiscard]] CloseAction closeAction(const SheetStore& store) const;

    // Points the document at `file` holding `text` again (undo and redo across a clear).
    void reattach(SheetFile file, QString text, std::optional<FileStamp> stamp);
    // Another program renamed the file to `file`, which holds `text`, the text last saved: the
    // document goes with it and keeps its own text, and a clear waiting for the disk still
    // writes its old text there.
    void follow(SheetFile file, QString text, std::optional<FileStamp> stamp);
    // Makes the document a new sheet holding its current text.
    void detach(const QDateTime& now);

private:
    void textChanged(const QDateTime& now);
    std::optional<SheetFile> saveForClear(SheetStore& store, const QDateTime& now,
                                          QList<SaveEvent>& saves);
    std::optional<SaveJob> planSave(SheetStore& store, const QDateTime& now,
                                    std::optional<SaveEvent>& event);
    std::optional<SaveJob> planPendingClear(SheetStore& store, const QDateTime& now);

    std::optional<SheetFile> m_file;
    TextBuffer m_buffer;
    bool m_lastSaveFailed = false;
    std::optional<QString> m_savedText;
    std::optional<QDateTime> m_startTime;
    QList<PendingClear> m_pendingClears;
    // When the newest pending clear was made: the start of the text typed after it.
    std::optional<QDateTime> m_clearedAt;
    bool m_writing = false;
    // Changes whenever the document moves to another sheet (detach, reattach, a finished clear).
    quint64 m_identity = 0;
    std::optional<FileStamp> m_diskStamp;
    // The other program's text already copied into a sheet of its own while keeping both, so a
    // retried save does not copy it again.
    struct DiskCopy {
        QString diskText;
        SheetFile file;
    };
    std::optional<DiskCopy> m_diskCopy;
};

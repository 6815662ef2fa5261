#include "QuendrilCore/sheets/SheetDocument.h"

#include "QuendrilCore/sheets/SheetStore.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qsizetype exactCompareLimit = 2'000'000;
constexpr qsizetype endsCompared = 4096;
// Composed characters longer than this are cut; real ones are far shorter.
constexpr qsizetype clusterWindow = 256;

bool looksEqual(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() <= exactCompareLimit)
        return a == b;
    const QStringView left(a), right(b);
    return left.first(endsCompared) == right.first(endsCompared) &&
           left.last(endsCompared) == right.last(endsCompared);
}

} // namespace

SheetDocument::SheetDocument(SheetFile file, QString text, std::optional<FileStamp> stamp)
    : m_file(std::move(file))
    , m_buffer(std::move(text))
    , m_savedText(m_buffer.text())
    , m_diskStamp(stamp)
{
}

QString SheetDocument::prefix(qsizetype count) const
{
    if (count >= m_buffer.size())
        return m_buffer.text();
    if (count <= 0)
        return {};
    // Only a window past the cut is examined, so a huge sheet costs no more than a small one, and
    // it is read without applying held edits.
    const QString window = m_buffer.mid(0, std::min(m_buffer.size(), count + clusterWindow));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), int(window.size()));
    finder.setPosition(int(count));
    qsizetype end = count;
    if (!finder.isAtBoundary()) {
        const qsizetype next = finder.toNextBoundary();
        end = next < 0 ? window.size() : next;
    }
    return window.first(end);
}

bool SheetDocument::isDirty() const
{
    if (!m_pendingClears.isEmpty())
        return true;
    if (!m_file)
        return !m_buffer.isEmpty();
    // Held edits came after the text was last read; on a text shared with its saved text, reading
    // it would copy all of it here and now.
    if (m_buffer.holdsEdits())
        return true;
    return !m_savedText || m_buffer.text() != *m_savedText;
}

bool SheetDocument::isOwnSave(const std::optional<FileStamp>& stamp) const
{
    return stamp && m_diskStamp && *stamp == *m_diskStamp;
}

void SheetDocument::textChanged(const QDateTime& now)
{
    // Only the newest clear is the one an undo goes back across.
    if (!m_pendingClears.isEmpty() && m_buffer.text() == m_pendingClears.last().text) {
        m_pendingClears.removeLast();
        if (m_pendingClears.isEmpty())
            m_clearedAt.reset();
    }
    if (m_file)
        return;
    if (m_buffer.isEmpty())
        m_startTime.reset();
    else if (!m_startTime)
        m_startTime = now;
}

EditEffect SheetDocument::apply(const TextEdit& edit, EditOrigin origin, const QDateTime& now,
                                SheetStore& store)
{
    const bool clears = origin == EditOrigin::userInput && m_buffer.size() > 1 &&
                        edit.range.lower == 0 && edit.range.upper == m_buffer.size();
    QList<SaveEvent> saves;
    if (clears) {
        const QString oldText = m_buffer.text();
        // While a write is in flight the old text cannot be made safe now: the clear waits.
        if (const std::optional<SheetFile> safe =
                m_writing ? std::nullopt : saveForClear(store, now, saves)) {
            m_buffer = edit.replacement;
            detach(now);
            EditEffect effect = EditEffect::startedNewSheet(*safe, oldText);
            effect.saves = std::move(saves);
            return effect;
        }
        // A text typed after a pending clear has no file of its own yet: it queues as a new sheet
        // that began when that clear was made.
        if (m_pendingClears.isEmpty())
            m_pendingClears.append(PendingClear{m_file, m_startTime, oldText});
        else
            m_pendingClears.append(PendingClear{std::nullopt, m_clearedAt, oldText});
        m_clearedAt = now;
    }
    const qsizetype lower = std::clamp<qsizetype>(edit.range.lower, 0, m_buffer.size());
    const qsizetype upper = std::clamp<qsizetype>(edit.range.upper, lower, m_buffer.size());
    m_buffer.replace(lower, upper, edit.replacement);
    textChanged(now);
    EditEffect effect = EditEffect::normal();
    effect.saves = std::move(saves);
    return effect;
}

std::optional<SheetFile> SheetDocument::saveForClear(SheetStore& store, const QDateTime& now,
                                                     QList<SaveEvent>& saves)
{
    while (!m_pendingClears.isEmpty()) {
        const std::optional<SaveEvent> event = saveIfNeeded(store, now);
        if (!event || event->kind != SaveEvent::Kind::finishedClear)
            return std::nullopt;
        // That clear's old text is safe; once none waits, the buffer is the next old text.
        saves.append(*event);
    }
    if (m_file && !isDirty()) {
        if (m_diskStamp && store.stamp(m_file->url) != m_diskStamp) {
            // Another program changed or removed the file since we wrote it, so the text being
            // cleared is no longer on disk: it gets a file of its own, and theirs stays.
            auto copy = store.create(m_buffer.text(), now);
            if (!copy)
                return std::nullopt;
            return *copy;
        }
        return m_file;
    }
    // Written or created, the file is `old`'s; only a copy of another program's version is news.
    if (const std::optional<SaveEvent> event = saveIfNeeded(store, now);
        event && event->kind == SaveEvent::Kind::keptBoth)
        saves.append(*event);
    if (!m_lastSaveFailed && !isDirty())
        return m_file;
    return std::nullopt;
}

void SheetDocument::syncWith(const QString& text, const QDateTime& now)
{
    if (text.size() > exactCompareLimit) {
        // Compared through the held edits, which then go: the document shares the editor's
        // buffer, so a long text is held once until its next edit.
        const bool same = m_buffer.size() == text.size() &&
                          m_buffer.mid(0, endsCompared) == QStringView(text).first(endsCompared) &&
                          m_buffer.mid(text.size() - endsCompared, endsCompared) ==
                              QStringView(text).last(endsCompared);
        m_buffer = text;
        if (!same)
            textChanged(now);
        return;
    }
    if (looksEqual(text, m_buffer.text())) {
        if (text.size() >= TextBuffer::holdFrom)
            m_buffer = text;
        return;
    }
    m_buffer = text;
    textChanged(now);
}

void SheetDocument::sync(const QString& text, const QDateTime& now)
{
    if (text == m_buffer.text())
        return;
    m_buffer = text;
    textChanged(now);
}

std::optional<SaveJob> SheetDocument::planPendingClear(SheetStore& store, const QDateTime& now)
{
    const PendingClear& clear = m_pendingClears.first();
    SaveJob job;
    job.text = clear.text;
    job.clear = clear;
    std::optional<FileStamp> current =
        clear.file ? store.stamp(clear.file->url) : std::nullopt;
    bool theirs = clear.file && m_diskStamp && current && *current != *m_diskStamp;
    if (theirs) {
        // A touch, or a rewrite with the text we last wrote there or the one being kept, is no
        // version of theirs to keep apart.
        const auto disk = store.read(clear.file->url, &current);
        theirs = !disk || (disk->text != clear.text && disk->text != m_savedText);
    }
    if (theirs) {
        // Another program wrote the file while the clear waited for the disk: its text stays,
        // and the cleared text gets a sheet of its own.
        job.kind = SaveJob::Kind::create;
        job.date = now;
    } else if (clear.file) {
        job.kind = SaveJob::Kind::write;
        job.file = *clear.file;
        job.expected = current;
        job.expectedGone = !current;
    } else {
        job.kind = SaveJob::Kind::create;
        job.date = clear.startTime.value_or(now);
    }
    return job;
}

std::optional<SaveEvent> SheetDocument::saveIfNeeded(SheetStore& store, const QDateTime& now)
{
    // A file replaced by another program between the plan and the rename is taken in by the
    // next plan; one that keeps changing counts as a failed save.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<SaveEvent> event;
        const std::optional<SaveJob> job = beginSave(store, now, event);
        if (!job)
            return event;
        const SaveJob::Outcome outcome = job->run(store);
        if (!outcome.changedMeanwhile)
            return finishSave(*job, outcome, now);
        (void)finishSave(*job, outcome, now);
    }
    m_lastSaveFailed = true;
    return std::nullopt;
}

std::optional<SaveJob> SheetDocument::beginSave(SheetStore& store, const QDateTime& now,
                                                std::optional<SaveEvent>& event)
{
    event.reset();
    std::optional<SaveJob> job = planSave(store, now, event);
    if (job) {
        job->identity = m_identity;
        m_writing = true;
    }
    return job;
}

std::optional<SaveJob> SheetDocument::planSave(SheetStore& store, const QDateTime& now,
                                               std::optional<SaveEvent>& event)
{
    if (!m_pendingClears.isEmpty())
        return planPendingClear(store, now);

    if (!isDirty() || m_buffer.isEmpty()) {
        m_lastSaveFailed = false;
        return std::nullopt;
    }

    // The stamp the plan saw: the write gives way if the file changes after it, or appears.
    std::optional<FileStamp> seen;
    bool gone = false;
    if (m_file && m_diskStamp) {
        const std::optional<FileStamp> current = store.stamp(m_file->url);
        seen = current;
        gone = !current;
        if (current && *current != *m_diskStamp) {
            std::optional<FileStamp> readStamp;
            const auto disk = store.read(m_file->url, &readStamp);
            seen = readStamp;
            if (!disk) {
                // A file we can no longer see into is never written over: the text becomes a new
                // sheet instead.
                detach(now); // the buffer is not empty here
            } else {
                // Cleared first so that afterwards it says whether keeping both failed just now.
                m_lastSaveFailed = false;
                const ReloadOutcome outcome = reload(disk->text, store, now, readStamp);
                if (outcome.kind == ReloadOutcome::Kind::unchanged) {
                    // Keeping both failed: this save ends as failed, so the retry tries to keep
                    // both again and the outside text is never replaced before a copy exists.
                    if (m_lastSaveFailed || !isDirty())
                        return std::nullopt;
                } else {
                    // Unsaved text rules a plain reload out: theirs has a sheet of its own, and
                    // the file holds the text now, also when only its folder's flush failed.
                    event = SaveEvent::keptBoth(*m_file, outcome.diskCopy, disk->text);
                    return std::nullopt;
                }
            }
        }
    }
    SaveJob job;
    job.text = m_buffer.text();
    if (!m_file) {
        job.kind = SaveJob::Kind::create;
        job.date = m_startTime.value_or(now);
    } else {
        job.kind = SaveJob::Kind::write;
        job.file = *m_file;
        job.expected = seen;
        job.expectedGone = gone;
    }
    return job;
}

std::optional<SaveEvent>
SheetDocument::finishSave(const SaveJob& job, const SaveJob::Outcome& outcome, const QDateTime& now)
{
    m_writing = false;
    if (outcome.changedMeanwhile)
        return std::nullopt;
    if (!outcome.succeeded) {
        m_lastSaveFailed = true;
        return std::nullopt;
    }
    m_lastSaveFailed = outcome.folderNotFlushed;
    const bool sameSheet = job.identity == m_identity;

    if (job.clear) {
        if (sameSheet && !m_pendingClears.isEmpty() && m_pendingClears.first() == *job.clear) {
            m_pendingClears.removeFirst();
            if (m_pendingClears.isEmpty()) {
                detach(now);
            } else {
                // The file was the old text's; the queued texts after it are new sheets.
                m_file.reset();
                m_diskStamp.reset();
                m_savedText.reset();
                m_diskCopy.reset();
                ++m_identity;
            }
        } else if (sameSheet && m_file && m_file->url == outcome.file.url) {
            // The clear was undone while its text was being written: the file holds that text.
            m_savedText = job.text;
            m_diskStamp = outcome.stamp;
        }
        return SaveEvent::finishedClear(outcome.file, job.text);
    }

    if (!sameSheet || (job.kind == SaveJob::Kind::create && m_file) ||
        (job.kind == SaveJob::Kind::write && (!m_file || m_file->url != outcome.file.url))) {
        // The document moved to another sheet meanwhile; the file keeps the text written.
        return SaveEvent::finishedClear(outcome.file, job.text);
    }
    if (job.kind == SaveJob::Kind::create) {
        m_file = outcome.file;
        m_startTime.reset();
        // A clear made while the sheet was being created belongs to the new file.
        if (!m_pendingClears.isEmpty() && !m_pendingClears.first().file)
            m_pendingClears.first().file = m_file;
    }
    m_diskStamp = outcome.stamp;
    m_savedText = job.text;
    m_diskCopy.reset();
    return job.kind == SaveJob::Kind::create ? SaveEvent::created(*m_file)
                                             : SaveEvent::wrote(*m_file);
}

ReloadOutcome SheetDocument::reload(const QString& diskText, SheetStore& store,
                                    const QDateTime& now, std::optional<FileStamp> readStamp)
{
    // The file still holds (or is about to hold) the cleared text, not the buffer's: writing the
    // buffer into it would put the new text where the old one is later written back.
    if (!m_pendingClears.isEmpty())
        return ReloadOutcome::unchanged();
    // A stamp taken now could be of a version written after `diskText` was read: recorded with
    // it, that version's file event would pass for our own and the next save would replace it.
    if (m_file && !readStamp)
        readStamp = store.stamp(m_file->url);
    if (m_buffer.text() == diskText) {
        m_savedText = diskText;
        if (m_file)
            m_diskStamp = readStamp;
        return ReloadOutcome::unchanged();
    }
    if (m_savedText && *m_savedText == diskText) {
        // A touch, or a rewrite with the same text: that version is the one saved, so it is no
        // reason later to think the file changed.
        if (m_file && readStamp)
            m_diskStamp = readStamp;
        return ReloadOutcome::unchanged();
    }

    if (isDirty() && !m_buffer.isEmpty()) {
        // An emptied file holds nothing to keep, and a copy of nothing could never be made: the
        // document stays dirty, so the save that follows writes the user's text over it.
        if (!m_file || diskText.isEmpty())
            return ReloadOutcome::unchanged();
        // Making the copy flushes it, which can take long enough for the other program to write
        // again; that newer version was never read, so the buffer must not go over it.
        std::optional<SheetFile> copy;
        if (m_diskCopy && m_diskCopy->diskText == diskText) {
            copy = m_diskCopy->file;
        } else if (auto created = store.create(diskText, now)) {
            copy = *created;
            m_diskCopy = DiskCopy{diskText, *created};
        }
        if (!copy) {
            m_lastSaveFailed = true;
            return ReloadOutcome::unchanged();
        }
        std::optional<FileStamp> written;
        const auto wrote = store.write(m_buffer.text(), m_file->url, &written, readStamp);
        if (!wrote && !written) {
            // Changed again meanwhile (not a failure): the copy of what was read stays, the
            // buffer stays unsaved, and the newer version's own file event keeps both again.
            const SheetStoreError& error = wrote.error();
            m_lastSaveFailed =
                error.kind != SheetStoreError::Kind::writeFailed || error.code != ECANCELED;
            return ReloadOutcome::unchanged();
        }
        // In place, even if the folder's flush then failed: that is still reported.
        m_diskStamp = written;
        m_savedText = m_buffer.text();
        m_diskCopy.reset();
        m_lastSaveFailed = !wrote;
        return ReloadOutcome::keptBoth(*copy);
    }

    m_buffer = diskText;
    m_savedText = diskText;
    if (m_file)
        m_diskStamp = readStamp;
    return ReloadOutcome::reloaded();
}

CloseAction SheetDocument::closeAction(const SheetStore& store) const
{
    // An empty text is never saved, so no save has checked the file for another program's
    // version: that check is made here.
    if (m_file && m_buffer.isEmpty() && m_pendingClears.isEmpty() &&
        isOwnSave(store.stamp(m_file->url)))
        return CloseAction::moveToTrash(m_file->url);
    return CloseAction::none();
}

void SheetDocument::reattach(SheetFile file, QString text, std::optional<FileStamp> stamp)
{
    m_pendingClears.clear();
    m_clearedAt.reset();
    ++m_identity;
    m_diskStamp = stamp;
    m_file = std::move(file);
    m_buffer = std::move(text);
    m_savedText = m_buffer.text();
    m_startTime.reset();
    m_diskCopy.reset();
}

void SheetDocument::follow(SheetFile file, QString text, std::optional<FileStamp> stamp)
{
    // Still the same sheet, so a write under way is not disowned: one that lands under the old
    // name is told apart by its file.
    for (PendingClear& clear : m_pendingClears) {
        if (clear.file == m_file)
            clear.file = file;
    }
    m_file = std::move(file);
    m_savedText = std::move(text);
    m_diskStamp = stamp;
    m_startTime.reset();
    m_diskCopy.reset();
}

void SheetDocument::detach(const QDateTime& now)
{
    m_pendingClears.clear();
    m_clearedAt.reset();
    ++m_identity;
    m_diskStamp.reset();
    m_file.reset();
    m_savedText.reset();
    m_diskCopy.reset();
    m_startTime = m_buffer.isEmpty() ? std::nullopt : std::optional(now);
}

#pragma once

#include "QuendrilCore/sheets/FileStamp.h"
#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/base/SystemCalls.h"
#include "QuendrilCore/sheets/ScannedSheet.h"
#include "QuendrilCore/encryption/SheetEncryption.h"
#include "QuendrilCore/sheets/SheetFile.h"
#include "QuendrilCore/sheets/SheetStoreError.h"
#include "QuendrilCore/sheets/SheetText.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>

// The only code that touches sheet files: one notes folder, the calendar that names and dates
// its sheets, and the folder's encryption state, all fixed at creation. A sheet on disk is always
// either its old or its new complete version: texts go to a ".quendril-<uuid>.tmp" file in the
// same folder, are flushed, and renamed into place; a sheet is never deleted. Safe to share
// between threads; keeps no open files between calls and no cache but the stamp of each sheet
// it last wrote.
//
//   SheetStore store(folder, QTimeZone::systemTimeZone(), SheetEncryption::off());
//   Result<SheetFile, SheetStoreError> file = store.create(u"first line",
//   QDateTime::currentDateTimeUtc()); store.write(u"first line, edited", file->url);
class SheetStore {
public:
    // The system calls of the write path, replaceable so that tests can make each one fail.
    using SystemCalls = ::SystemCalls;
    // The calls that go straight to the kernel.
    [[nodiscard]] static const SystemCalls& realSystemCalls();

    // The result of `exportPlain`: how many copies were written and the names that were not,
    // sorted by plain string comparison.
    struct ExportResult {
        int written = 0;
        QStringList failed;

        bool operator==(const ExportResult&) const = default;
    };

    // Touches nothing on disk. `folder` is an absolute path.
    SheetStore(QString folder, QTimeZone calendar, SheetEncryption encryption);
    SheetStore(const SheetStore&) = delete;
    SheetStore& operator=(const SheetStore&) = delete;

    [[nodiscard]] const QString& folder() const { return m_folder; }
    [[nodiscard]] const QTimeZone& calendar() const { return m_calendar; }
    [[nodiscard]] const SheetEncryption& encryption() const { return m_encryption; }

    // For tests only: the system calls the write path uses from now on (copied).
    void setSystemCalls(const SystemCalls& calls) { m_system = calls; }
    // For tests only: runs with the url after `read` has taken a file's bytes, on the reading
    // thread, as another program's write that lands between a read and what follows it would.
    // Set it before the store is shared.
    void setAfterRead(std::function<void(const QString& url)> hook)
    {
        m_afterRead = std::move(hook);
    }

    // A temporary file of the store more than a day old: a save cut off between its flush and its
    // rename, which may be the only copy of its text.
    struct LeftoverSave {
        QString path;                 // where it was found, in the notes folder
        Result<QString, int> trashed; // its place in the Trash, or the errno that kept it there

        bool operator==(const LeftoverSave&) const = default;
    };

    // Creates the notes folder and missing parents (an existing folder is fine; other errors as
    // `fileError`), then moves the store's own temporary files there that are more than a day old
    // to the Trash as "Interrupted save <date>.txt", dated by their last change in the calendar,
    // and returns them for the caller to log. Nothing is ever deleted: a file the Trash refuses
    // stays where it is.
    [[nodiscard]] Result<QList<LeftoverSave>, SheetStoreError> ensureFolder() const;

    // The sheets directly in the folder, newest first: regular files (symbolic links followed)
    // whose names pass `isSheetName`; a conflict copy is dated by its original's name. One stat per
    // entry; the creation time is read only for names that carry no date. `fileReadNoSuchFile` if
    // the folder does not open.
    [[nodiscard]] Result<QList<ScannedSheet>, SheetStoreError> scan() const;
    // The same sheets as `SheetFile`s, newest first.
    [[nodiscard]] Result<QList<SheetFile>, SheetStoreError> listSheets() const;
    // The date rule applied to one file: the name's date (for a sync tool's conflict copy, that of
    // the sheet it came from), else its creation time (our attribute, then the birth time), else
    // 1970-01-01 00:00:00 UTC.
    [[nodiscard]] SheetFile sheetFile(const QString& url) const;
    // Size and modification time of the file now at `url` (following symbolic links), or none.
    [[nodiscard]] std::optional<FileStamp> stamp(const QString& url) const;
    // Whether the file at `url` is still the version that this store's last `write` or `create`
    // put there, by its stamp: a change reported for it is our own write.
    [[nodiscard]] bool isOwnVersion(const QString& url) const;

    // The text of a file: decrypted when it begins with the encrypted-sheet header (`locked`
    // unless encryption is on; `wrongKey`/`damaged` pass through), else UTF-8, else ISO 8859-1,
    // which never fails. Read errors as `fileError`. `stamp`, when given, gets the stamp of the
    // version read (none unless the file opened): recorded with the text, a version another
    // program writes meanwhile is never taken for the one read.
    [[nodiscard]] Result<SheetText, SheetStoreError>
    read(const QString& url, std::optional<FileStamp>* stamp = nullptr) const;

    // Replaces the file at `url` with `text` (sealed when encryption is on), keeping its creation
    // time. `emptyText` and `locked` touch nothing; any failure leaves the old file as it was and
    // no temporary file, and `writeFailed` carries the errno of the step that failed. A failure
    // to flush the folder after the rename is reported too, though the new version is in place
    // (a folder that cannot be flushed at all, EINVAL or ENOTSUP, is no failure).
    // `written`, when given, gets the stamp of the file as it was renamed into place: unlike a
    // `stamp` taken afterwards, never another program's version that came in meanwhile. It stays
    // none unless the text was put in place, so beside an error it tells whether it was. With
    // `unchangedFrom`, the rename happens only while the file still has that stamp or is gone;
    // otherwise `writeFailed` with ECANCELED and the file stays as the other program left it.
    // With `stillGone` (the caller found no file there), the rename never replaces one: a file
    // another program put there meanwhile gives ECANCELED too.
    [[nodiscard]] Result<void, SheetStoreError>
    write(QStringView text, const QString& url, std::optional<FileStamp>* written = nullptr,
          const std::optional<FileStamp>& unchangedFrom = std::nullopt, bool stillGone = false);

    // A new sheet named after `date` that never replaces an existing file: the plain name, else
    // " 2", " 3", ... Its date is the one parsed back from the name. Failures as for `write`,
    // except that once the file is in place, a failed flush of the folder is not reported (the
    // next write of the sheet flushes it again, and a retry must not make a second sheet).
    // `written` as for `write`.
    [[nodiscard]] Result<SheetFile, SheetStoreError>
    create(QStringView text, const QDateTime& date, std::optional<FileStamp>* written = nullptr);

    // Replaces a plain sheet with its encrypted form, unless encryption is not on, the file is
    // missing, empty or already encrypted, the sealed copy does not read back as the same text,
    // or the file changed between its read and the rename (a concurrent save wins): then false
    // and the file is as it was. `beforeRename` runs just before the lock is taken.
    [[nodiscard]] Result<bool, SheetStoreError>
    encryptIfPlain(const QString& url, const std::function<void()>& beforeRename = {});

    // Whether any sheet of the folder begins with the encrypted-sheet header; reads only the
    // header's length of each file and stops at the first.
    [[nodiscard]] bool hasEncryptedSheet() const;
    // Whether the file begins with the encrypted-sheet header; any failure gives false.
    [[nodiscard]] bool isEncryptedFile(const QString& url) const;

    // Writes a plain UTF-8 copy of every sheet into `destination` (created with its missing
    // parents, mode 0700), replacing files of the same name atomically; the copies are mode 0600
    // (less the umask), as they hold decrypted text. The notes folder itself (by path or by
    // identity) is refused: nothing written and every sheet failed. A notes folder that cannot
    // be read is the scan's error, with nothing written.
    [[nodiscard]] Result<ExportResult, SheetStoreError>
    exportPlain(const QString& destination) const;

    // Moves a file to the freedesktop.org Trash of its volume and returns its place there;
    // errors as `fileError`.
    [[nodiscard]] Result<std::optional<QString>, SheetStoreError> moveToTrash(const QString& url);

    // The order of every list of sheets: later date first; equal dates by descending natural
    // order of the file names.
    [[nodiscard]] static bool newestFirst(const SheetFile& a, const SheetFile& b);
    // Whether a file name in the notes folder names a sheet: not hidden (our temporary files
    // are), not a sync tool's own file (`SyncToolFiles`), ending in ".txt" in any case.
    [[nodiscard]] static bool isSheetName(QByteArrayView name);

private:
    struct Listing;
    [[nodiscard]] Result<Listing, SheetStoreError> scanEntries() const;
    void noteWritten(const QString& name, const std::optional<FileStamp>& stamp);

    SystemCalls m_system;
    std::function<void(const QString&)> m_afterRead;
    const QString m_folder;
    const QTimeZone m_calendar;
    const SheetEncryption m_encryption;
    std::mutex m_renameLock;
    mutable std::mutex m_writtenLock;
    QHash<QString, FileStamp> m_written; // by file name
};

#pragma once

#include "QuendrilCore/base/Result.h"
#include "QuendrilCore/base/SystemCalls.h"
#include "QuendrilCore/encryption/SheetEncryption.h"
#include "QuendrilCore/history/HistoryError.h"
#include "QuendrilCore/history/HistoryVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <mutex>
#include <optional>

// The earlier versions of every sheet, in a folder of their own (the application's "History"):
// one folder per sheet, named after the creation time the sheet store keeps on the sheet's file,
// so a sheet renamed by another program keeps its history; the folder also records the sheet's
// last path, which finds it again when another program replaced the file (a new creation time).
// A version is the text as it was, one file each, named "<msecs>-<bytes>.version", written
// atomically (mode 0600) and sealed with the sheet key when encryption is on; a locked store
// keeps nothing. Files it does not recognise, versions whose size is not the one their name says
// and versions sealed with another key are skipped and never removed. Safe to share between
// threads; the file work is meant for a background thread.
//
//   HistoryStore history(appSupport + "/History", calendar, SheetEncryption::off(), 200'000'000);
//   history.keep(url, oldText, now, HistoryStore::Moment::save);
//   QList<HistoryVersion> versions = history.versions(url);
class HistoryStore {
public:
    // Why a version is kept: a save keeps one only after a pause (`pauseMs` since the sheet's
    // newest version), and so does `theirsChanged` (another program's text replaced by its own
    // next version: a sheet it rewrites every second must not fill the disk); the others always
    // do, unless the newest version holds the same text. `outsideChange` is text we wrote,
    // replaced by another program's; `restore` is the text an earlier version is about to
    // replace.
    enum class Moment { save, outsideChange, clear, trash, restore, theirsChanged };
    static constexpr qint64 pauseMs = 5 * 60 * 1000;
    // The global thinning runs at most this often on its own.
    static constexpr qint64 thinningIntervalMs = 3600 * 1000;

    // Touches nothing on disk. A budget of 0 or less turns the history off.
    HistoryStore(QString folder, QTimeZone calendar, SheetEncryption encryption, qint64 budget);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    [[nodiscard]] const QString& folder() const { return m_folder; }
    [[nodiscard]] const QTimeZone& calendar() const { return m_calendar; }
    [[nodiscard]] const SheetEncryption& encryption() const { return m_encryption; }
    [[nodiscard]] qint64 budget() const { return m_budget; }
    // Whether `keep` writes anything: a budget above 0 and a store that is not locked.
    [[nodiscard]] bool isKeeping() const { return m_budget > 0 && !m_encryption.isLocked(); }

    // For tests only: the system calls the writes use from now on (copied).
    void setSystemCalls(const SystemCalls& calls) { m_system = calls; }

    // The key of the sheet file at `url`: its kept creation time as "<seconds>.<nanoseconds>",
    // else none (the file is gone, or its file system keeps no creation time).
    [[nodiscard]] static std::optional<QByteArray> keyOf(const QString& url);

    // Keeps `text`, what the sheet at `url` held, as a version dated `time`. `key` is the sheet's
    // key when the caller took it earlier (a sheet about to go to the Trash), else it is read
    // from the file now. None when nothing was due: an empty text, a save within the pause, or
    // the same text as the newest version. A trashed sheet's folder forgets its path, so a new
    // sheet of the same name starts a history of its own. Failures touch nothing else; the
    // thinning runs when it has not for `thinningIntervalMs`.
    [[nodiscard]] Result<std::optional<HistoryVersion>, HistoryError>
    keep(const QString& url, QStringView text, const QDateTime& time, Moment moment,
         const std::optional<QByteArray>& key = std::nullopt);

    // The versions of the sheet at `url` (or of the folder that last named that path when the
    // file is gone), newest first; only those this store can open as far as their names, sizes
    // and key identifiers tell.
    [[nodiscard]] QList<HistoryVersion> versions(const QString& url) const;

    // The text of a version: checked against the size in its name, opened with the key when
    // sealed (`locked` without one), else UTF-8, else ISO 8859-1.
    [[nodiscard]] Result<QString, HistoryError> read(const HistoryVersion& version) const;

    // What a thinning pass did.
    struct ThinReport {
        int removed = 0;
        int resealed = 0;
        qint64 keptBytes = 0;

        bool operator==(const ThinReport&) const = default;
    };
    // Applies `HistoryThinning` to every folder, seals versions kept plain while encryption was
    // off, removes our own temporary files more than a day old and folders left with nothing.
    ThinReport thin(const QDateTime& now);

private:
    struct Sheet {
        qint64 newestMs = -1; // -1 until read from the folder
        size_t newestHash = 0;
        bool hashKnown = false;
    };
    [[nodiscard]] std::optional<QByteArray>
    folderFor(const QString& url, const std::optional<QByteArray>& key, bool create) const;
    [[nodiscard]] std::optional<QByteArray> folderNamingPath(const QByteArray& path) const;
    [[nodiscard]] QList<HistoryVersion> listFolder(const QByteArray& name) const;
    [[nodiscard]] Result<QByteArray, HistoryError> encoded(QStringView text) const;
    [[nodiscard]] Result<HistoryVersion, HistoryError> writeVersion(const QByteArray& folderName,
                                                                    const QByteArray& bytes,
                                                                    qint64 textSize, qint64 msecs);

    SystemCalls m_system;
    const QString m_folder;
    const QTimeZone m_calendar;
    const SheetEncryption m_encryption;
    const qint64 m_budget;
    mutable std::mutex m_lock;
    QHash<QByteArray, Sheet> m_sheets;
    qint64 m_lastThinMs = -1;
};

/*
 * Keeps earlier texts of sheets as version files under one history folder, one subfolder per
 * sheet. `keep` finds or makes the sheet's subfolder through `folderFor` (a creation-time key, a
 * key with a path hash, or a folder whose "sheet" file records the path), skips the version when
 * the pause or same-text rule applies, encodes the text plain or sealed, and writes it atomically
 * through `writeVersion`. `versions` and `read` list and open what is there, passing over files
 * whose name, size or key identifier does not fit. `m_sheets`, guarded by `m_lock`, caches each
 * folder's newest time and text hash, and `thin` drops the entries of folders it changed so they
 * are read again. `thin` gathers every recognised version of all folders, reseals plain ones when
 * a cipher is at hand, deletes what `HistoryThinning` picks and removes folders left empty.
 */
#include "QuendrilCore/history/HistoryStore.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/DirectoryLister.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/history/HistoryThinning.h"
#include "QuendrilCore/sheets/SheetText.h"

#include <QCryptographicHash>
#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

constexpr QByteArrayView versionSuffix = ".version";
constexpr QByteArrayView temporaryPrefix = ".history-";
// The file in a sheet's folder that holds the sheet's last path.
constexpr const char* pathFileName = "sheet";
// What sealing adds to a text: the prefix, the nonce and the tag.
constexpr qint64 sealOverhead = SheetCipher::minimumLength;

// The two numbers of a version file's name: its time in milliseconds since the epoch and the size
// of the file on disk, which is the sealed size when the version is sealed.
struct VersionName {
    qint64 msecs = 0;
    qint64 fileSize = 0;
};

// At most 18 digits, so `toLongLong` cannot overflow a qint64 (whose largest value has 19 digits);
// an empty part, as in "-5.version", is refused.
bool allDigits(QByteArrayView part)
{
    if (part.isEmpty() || part.size() > 18)
        return false;
    for (const char c : part) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "<msecs>-<bytes>.version", digits only, or none.
std::optional<VersionName> parseVersionName(QByteArrayView name)
{
    if (!name.endsWith(versionSuffix))
        return std::nullopt;
    const QByteArrayView stem = name.chopped(versionSuffix.size());
    // The first dash splits the stem: "12-3-4.version" gives "12" and "3-4", and the second part
    // fails `allDigits`, so no sign or extra dash gets through.
    const qsizetype dash = stem.indexOf('-');
    if (dash < 0 || !allDigits(stem.first(dash)) || !allDigits(stem.sliced(dash + 1)))
        return std::nullopt;
    return VersionName{stem.first(dash).toLongLong(), stem.sliced(dash + 1).toLongLong()};
}

// For example, 1500 ms and 42 bytes give "1500-42.version", which `parseVersionName` reads back as
// {1500, 42}.
QByteArray versionName(qint64 msecs, qint64 fileSize)
{
    return QByteArray::number(msecs) + '-' + QByteArray::number(fileSize) + versionSuffix;
}

// Only the temporaries that `AtomicFile::create` makes here with `temporaryPrefix`; `thin` deletes
// these once they are more than a day old.
bool isOurTemporaryName(QByteArrayView name)
{
    return name.startsWith(temporaryPrefix) && name.endsWith(".tmp");
}

bool isFolder(const QByteArray& path)
{
    struct stat info {};
    // `lstat` rather than `stat`, so a symbolic link to a folder is not taken for a folder.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<struct stat> regularFile(int folder, const char* name)
{
    struct stat info {};
    // Looked up relative to an open folder descriptor and without following a link, so a link,
    // folder or pipe under a version's name gives none.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

// At most `count` bytes from the start of a regular file in `folder`, never through a symbolic
// link, and never waiting on a pipe; empty when there is no such file.
QByteArray prefixOf(int folder, const char* name, qsizetype count)
{
    const FileDescriptor fd(
        ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype filled = 0;
    // Short reads go on until `count` bytes or the end of the file; an interrupted read is
    // retried, and any other error stops with the bytes read so far.
    while (filled < count) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, size_t(count - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

// The sheet path a sheet's folder records, as another program may have left it: empty unless
// it is a regular file.
QByteArray recordedPath(const QByteArray& folderPath)
{
    // The 64 KiB cap bounds what a foreign file can make us read; a recorded path longer than that
    // never compares equal.
    return prefixOf(AT_FDCWD, QByteArray(folderPath + '/' + pathFileName).constData(), 64 * 1024);
}

QByteArray pathHash(const QByteArray& path)
{
    // SHA-256 in hex, cut to its first 32 characters (128 bits); used after '~' in a key folder's
    // name and after "path-" when there is no key.
    return QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32);
}

QString decodePlain(const QByteArray& bytes)
{
    // Strict UTF-8 first; anything else falls back to Latin-1, which maps every byte, so decoding
    // never fails.
    if (std::optional<QString> text = SheetText::strictUTF8(bytes))
        return std::move(*text);
    return QString::fromLatin1(bytes);
}

} // namespace

// `cleanPath` drops a trailing slash, so `root + '/' + name` gives single-slash paths throughout;
// writes go through the kernel's calls until `setSystemCalls` replaces them.
HistoryStore::HistoryStore(QString folder, QTimeZone calendar, SheetEncryption encryption,
                           qint64 budget)
    : m_system(SystemCalls::kernel())
    , m_folder(QDir::cleanPath(std::move(folder)))
    , m_calendar(std::move(calendar))
    , m_encryption(std::move(encryption))
    , m_budget(budget)
{
}

std::optional<QByteArray> HistoryStore::keyOf(const QString& url)
{
    const std::optional<timespec> created =
        FileSystem::creationTime(AT_FDCWD, FilePath::toBytes(url).constData());
    if (!created)
        return std::nullopt;
    // Nanoseconds are padded to nine digits: 12 s and 5000 ns give "12.000005000", so one creation
    // time always gives one key.
    return QByteArray::number(qint64(created->tv_sec)) + '.' +
           QByteArray::number(qint64(created->tv_nsec)).rightJustified(9, '0');
}

// Scans every subfolder not starting with '.' and returns the first whose "sheet" file equals
// `path` byte for byte; the lister's order decides between two that match. A root that cannot be
// listed gives none.
std::optional<QByteArray> HistoryStore::folderNamingPath(const QByteArray& path) const
{
    const QByteArray root = FilePath::toBytes(m_folder);
    Result<std::vector<QByteArray>, int> names = DirectoryLister::names(root);
    if (!names)
        return std::nullopt;
    for (const QByteArray& name : *names) {
        if (name.startsWith('.') || !isFolder(root + '/' + name))
            continue;
        if (recordedPath(root + '/' + name) == path)
            return name;
    }
    return std::nullopt;
}

// Order of the look-up: the key-and-hash folder when it exists; else the key folder, unless it
// records another living path with the same key; else a folder recording the path, renamed to the
// current key when `create` is set; else, with `create`, a new folder. Without `create` nothing is
// made, moved or written.
std::optional<QByteArray>
HistoryStore::folderFor(const QString& url, const std::optional<QByteArray>& key, bool create) const
{
    const QByteArray root = FilePath::toBytes(m_folder);
    const QByteArray path = FilePath::toBytes(url);
    std::optional<QByteArray> name = key;
    if (!name)
        name = keyOf(url);
    // Two sheets made within one tick of the file system's clock share a creation time; the
    // second to keep a version gets a folder named after its path too, and keeps it after the
    // first is gone, when the shared folder no longer tells the two apart.
    if (name) {
        // Checked first, so a sheet that once got a folder of its own keeps using it.
        const QByteArray own = *name + '~' + pathHash(path);
        if (isFolder(root + '/' + own)) {
            name = own;
        } else if (isFolder(root + '/' + *name)) {
            const QByteArray recorded = recordedPath(root + '/' + *name);
            // The other path's file still exists with the same creation time, so both sheets live;
            // when that file is gone or has another key, the shared folder is taken over.
            if (!recorded.isEmpty() && recorded != path &&
                keyOf(FilePath::fromBytes(recorded)) == name)
                name = own;
        }
    }
    std::optional<QByteArray> found;
    if (name && isFolder(root + '/' + *name)) {
        found = name;
    } else if (std::optional<QByteArray> named = folderNamingPath(path)) {
        // Another program replaced the file, so its creation time is new: the history follows.
        // Only the writer moves it; a look-up from another thread reads it where it is.
        found = named;
        // When the rename fails, the history stays under its old name and that name is used.
        if (create && name &&
            ::renameat(AT_FDCWD, QByteArray(root + '/' + *named).constData(), AT_FDCWD,
                       QByteArray(root + '/' + *name).constData()) == 0)
            found = name;
    }
    if (!found && !create)
        return std::nullopt;
    if (!found) {
        // A file system that keeps no creation time: the path is all there is to go by.
        found = name ? *name : QByteArray("path-" + pathHash(path));
        if (!FileSystem::makePath(root + '/' + *found, 0700))
            return std::nullopt;
        // Another program may have left a link or a file under that name: never written through.
        if (!isFolder(root + '/' + *found)) {
            // `keep` reports this errno as the write failure.
            errno = ENOTDIR;
            return std::nullopt;
        }
    }
    if (!create)
        return found;
    // The path is kept up to date, so a later replacement of the file still finds the folder.
    const QByteArray folderPath = root + '/' + *found;
    // Written only when the record differs, so most keeps write nothing here; a failed write is
    // ignored, the version still lands and only the record stays stale.
    if (recordedPath(folderPath) != path) {
        const FileDescriptor folder(
            ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.isValid()) {
            if (Result<AtomicFile, int> file =
                    AtomicFile::create(folder.get(), temporaryPrefix, 0600, m_system)) {
                if (file->write(path) && file->finish())
                    (void)file->commit(pathFileName);
            }
        }
    }
    return found;
}

// Opening failures give an empty list. A sealed file needs a cipher with the same key identifier
// and at least `sealOverhead` bytes; its listed size is the text's, the file size less
// `sealOverhead`.
QList<HistoryVersion> HistoryStore::listFolder(const QByteArray& name) const
{
    const QByteArray folderPath = FilePath::toBytes(m_folder) + '/' + name;
    Result<DirectoryLister, int> lister = DirectoryLister::open(folderPath);
    QList<HistoryVersion> versions;
    if (!lister)
        return versions;
    const SheetCipher* cipher = m_encryption.cipher();
    while (const std::optional<DirectoryLister::Entry> entry = lister->next()) {
        const std::optional<VersionName> parsed = parseVersionName(entry->name);
        if (!parsed)
            continue;
        const std::optional<struct stat> info = regularFile(lister->fd(), entry->name.data());
        if (!info || qint64(info->st_size) != parsed->fileSize)
            continue;
        const QByteArray prefix =
            prefixOf(lister->fd(), entry->name.data(), SheetCipher::prefixLength);
        // Judged from the first `prefixLength` bytes only; `read` opens the whole file.
        const bool sealed = SheetCipher::isEncrypted(prefix);
        if (sealed && (!cipher || SheetCipher::keyIDOf(prefix) != cipher->keyID() ||
                       parsed->fileSize < sealOverhead))
            continue;
        versions.append(HistoryVersion{
            FilePath::fromBytes(QByteArray(folderPath + '/' + entry->name.toByteArray())),
            QDateTime::fromMSecsSinceEpoch(parsed->msecs, Qt::UTC),
            sealed ? parsed->fileSize - sealOverhead : parsed->fileSize, sealed});
    }
    // Newest first, by the time in the file name.
    std::sort(versions.begin(), versions.end(),
              [](const HistoryVersion& a, const HistoryVersion& b) { return a.time > b.time; });
    return versions;
}

QList<HistoryVersion> HistoryStore::versions(const QString& url) const
{
    // `create` is false, so a look-up never makes, moves or rewrites a folder.
    const std::optional<QByteArray> name = folderFor(url, std::nullopt, false);
    return name ? listFolder(*name) : QList<HistoryVersion>();
}

Result<QString, HistoryError> HistoryStore::read(const HistoryVersion& version) const
{
    const QByteArray path = FilePath::toBytes(version.path);
    // The whole file is read again and checked against its name's size, since it may have changed
    // after it was listed.
    Result<QByteArray, int> bytes = FileSystem::readFile(path);
    if (!bytes)
        return unexpected(HistoryError::readFailed(bytes.error()));
    const std::optional<VersionName> parsed = parseVersionName(FileSystem::split(path).name);
    if (!parsed || parsed->fileSize != bytes->size())
        return unexpected(HistoryError{HistoryError::Kind::damaged});
    // A plain version is returned as text even while encryption is on.
    if (!SheetCipher::isEncrypted(*bytes))
        return decodePlain(*bytes);
    if (!m_encryption.isOn())
        return unexpected(HistoryError{HistoryError::Kind::locked});
    Result<QString, SheetCipherError> text = m_encryption.cipher()->decrypt(std::move(*bytes));
    if (!text)
        return unexpected(HistoryError::of(text.error()));
    return std::move(*text);
}

// Locked gives `locked`, off gives plain UTF-8, and otherwise the text is sealed with the sheet
// key.
Result<QByteArray, HistoryError> HistoryStore::encoded(QStringView text) const
{
    if (m_encryption.isLocked())
        return unexpected(HistoryError{HistoryError::Kind::locked});
    if (m_encryption.isOff())
        return text.toUtf8();
    Result<QByteArray, SheetCipherError> sealed = m_encryption.cipher()->encrypt(text);
    if (!sealed)
        return unexpected(HistoryError::of(sealed.error()));
    return std::move(*sealed);
}

// The bytes go to a temporary file in the folder, are finished, then committed under the version
// name; when that name exists the next millisecond is tried, up to 1000 of them, so 1500 taken
// gives 1501. The returned version carries the time actually used.
Result<HistoryVersion, HistoryError> HistoryStore::writeVersion(const QByteArray& folderName,
                                                                const QByteArray& bytes,
                                                                qint64 textSize, qint64 msecs)
{
    const QByteArray folderPath = FilePath::toBytes(m_folder) + '/' + folderName;
    const FileDescriptor folder(
        ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        return unexpected(HistoryError::writeFailed(errno));
    Result<AtomicFile, int> file =
        AtomicFile::create(folder.get(), temporaryPrefix, 0600, m_system);
    if (!file)
        return unexpected(HistoryError::writeFailed(file.error()));
    if (const Result<void, int> written = file->write(bytes); !written)
        return unexpected(HistoryError::writeFailed(written.error()));
    if (const Result<void, int> finished = file->finish(); !finished)
        return unexpected(HistoryError::writeFailed(finished.error()));
    // Two versions of one millisecond: the later one moves on by a millisecond.
    for (qint64 at = msecs; at < msecs + 1000; ++at) {
        const QByteArray name = versionName(at, bytes.size());
        const Result<void, int> renamed = file->commitNew(name.constData());
        if (!renamed && renamed.error() == EEXIST)
            continue;
        if (!renamed)
            return unexpected(HistoryError::writeFailed(renamed.error()));
        (void)m_system.fsync(folder.get());
        return HistoryVersion{FilePath::fromBytes(QByteArray(folderPath + '/' + name)),
                              QDateTime::fromMSecsSinceEpoch(at, Qt::UTC), textSize,
                              SheetCipher::isEncrypted(bytes)};
    }
    // After 1000 taken names the temporary file is discarded and EEXIST reported.
    file->rollback();
    return unexpected(HistoryError::writeFailed(EEXIST));
}

Result<std::optional<HistoryVersion>, HistoryError>
HistoryStore::keep(const QString& url, QStringView text, const QDateTime& time, Moment moment,
                   const std::optional<QByteArray>& key)
{
    // Off is reported before locked, and an empty text keeps nothing without touching the disk.
    if (m_budget <= 0)
        return unexpected(HistoryError{HistoryError::Kind::off});
    if (m_encryption.isLocked())
        return unexpected(HistoryError{HistoryError::Kind::locked});
    if (text.isEmpty())
        return std::optional<HistoryVersion>();
    // The history root must exist before `folderFor` can make a sheet's folder in it.
    if (const Result<void, int> made = FileSystem::makePath(FilePath::toBytes(m_folder), 0700);
        !made)
        return unexpected(HistoryError::writeFailed(made.error()));
    const std::optional<QByteArray> folderName = folderFor(url, key, true);
    if (!folderName)
        return unexpected(HistoryError::writeFailed(errno ? errno : EIO));

    const qint64 msecs = time.toMSecsSinceEpoch();
    const size_t hash = qHash(text);
    {
        const std::lock_guard guard(m_lock);
        Sheet& sheet = m_sheets[*folderName];
        // -1 means not yet read: it is read once from the newest version on disk, and an empty
        // folder gives 0, which the pause test below treats as no version at all.
        if (sheet.newestMs < 0) {
            const QList<HistoryVersion> existing = listFolder(*folderName);
            sheet.newestMs = existing.isEmpty() ? 0 : existing.first().time.toMSecsSinceEpoch();
        }
        // A newest version dated ahead (kept while the clock was wrong) starts no pause.
        const qint64 since = msecs - sheet.newestMs;
        // With the newest at 1,000,000 ms, a save at 1,200,000 is 200,000 into the 300,000 ms
        // pause and keeps nothing; one at 1,400,000 is kept. A negative `since` never pauses.
        if ((moment == Moment::save || moment == Moment::theirsChanged) && sheet.newestMs > 0 &&
            since >= 0 && since < pauseMs)
            return std::optional<HistoryVersion>();
        // The hash is known only after this store wrote a version into the folder, so the first
        // keep after launch always writes; a trashed sheet's path record still goes.
        if (sheet.hashKnown && sheet.newestHash == hash) {
            if (moment == Moment::trash)
                (void)::unlink(
                    QByteArray(FilePath::toBytes(m_folder) + '/' + *folderName + '/' + pathFileName)
                        .constData());
            return std::optional<HistoryVersion>();
        }
    }

    // The sheet is in the Trash: its old name is free for a new sheet from now on, so the
    // folder forgets it before the version lands, never after.
    if (moment == Moment::trash)
        (void)::unlink(
            QByteArray(FilePath::toBytes(m_folder) + '/' + *folderName + '/' + pathFileName)
                .constData());
    Result<QByteArray, HistoryError> bytes = encoded(text);
    if (!bytes)
        return unexpected(bytes.error());
    // The text size of a sealed version is its sealed size less `sealOverhead`.
    const qint64 textSize = m_encryption.isOn() ? bytes->size() - sealOverhead : bytes->size();
    Result<HistoryVersion, HistoryError> version =
        writeVersion(*folderName, *bytes, textSize, msecs);
    if (!version)
        return unexpected(version.error());

    bool thinNow = false;
    {
        const std::lock_guard guard(m_lock);
        Sheet& sheet = m_sheets[*folderName];
        // The version just written is the newest by the clock now, also when one on disk is
        // dated ahead: the pause counts from it, not from a date the clock may not reach.
        sheet.newestMs = version->time.toMSecsSinceEpoch();
        sheet.newestHash = hash;
        sheet.hashKnown = true;
        // Also when the clock went back past the last thinning, which would otherwise wait for
        // it to catch up.
        thinNow = m_lastThinMs < 0 || msecs < m_lastThinMs ||
                  msecs - m_lastThinMs >= thinningIntervalMs;
        if (thinNow)
            m_lastThinMs = msecs;
    }
    // The kept version is returned whatever the thinning does.
    if (thinNow)
        (void)thin(time);
    return std::optional<HistoryVersion>(std::move(*version));
}

HistoryStore::ThinReport HistoryStore::thin(const QDateTime& now)
{
    ThinReport report;
    {
        const std::lock_guard guard(m_lock);
        // Recorded first, so keeps during a long pass do not start another.
        m_lastThinMs = now.toMSecsSinceEpoch();
    }
    const QByteArray root = FilePath::toBytes(m_folder);
    Result<std::vector<QByteArray>, int> folders = DirectoryLister::names(root);
    if (!folders)
        return report;

    struct File {
        QByteArray folder;
        QByteArray name;
    };
    QList<File> files;
    QList<HistoryThinning::Entry> entries;
    const SheetCipher* cipher = m_encryption.cipher();
    const qint64 dayAgo = now.toMSecsSinceEpoch() - HistoryThinning::dayMs;
    // The index into the root's names marks which sheet an entry belongs to; `HistoryThinning`
    // groups by it.
    for (int sheet = 0; sheet < int(folders->size()); ++sheet) {
        const QByteArray& folderName = (*folders)[size_t(sheet)];
        const QByteArray folderPath = root + '/' + folderName;
        if (folderName.startsWith('.') || !isFolder(folderPath))
            continue;
        Result<DirectoryLister, int> lister = DirectoryLister::open(folderPath);
        if (!lister)
            continue;
        std::vector<QByteArray> plain;
        while (const std::optional<DirectoryLister::Entry> entry = lister->next()) {
            const std::optional<struct stat> info = regularFile(lister->fd(), entry->name.data());
            if (!info)
                continue;
            if (isOurTemporaryName(entry->name)) {
                // Modification time in seconds, scaled to milliseconds, against one day before
                // `now`.
                if (qint64(info->st_mtim.tv_sec) * 1000 < dayAgo)
                    (void)::unlinkat(lister->fd(), entry->name.data(), 0);
                continue;
            }
            const std::optional<VersionName> parsed = parseVersionName(entry->name);
            if (!parsed || qint64(info->st_size) != parsed->fileSize)
                continue;
            const QByteArray prefix =
                prefixOf(lister->fd(), entry->name.data(), SheetCipher::prefixLength);
            // Sealed with another key: skipped. Plain while a cipher is at hand: set aside for
            // resealing. Plain with no cipher: thinned as it is.
            if (SheetCipher::isEncrypted(prefix)) {
                // Only what this key opens is ours to let go.
                if (!cipher || SheetCipher::keyIDOf(prefix) != cipher->keyID())
                    continue;
            } else if (cipher) {
                plain.push_back(entry->name.toByteArray());
                continue;
            }
            files.append({folderName, entry->name.toByteArray()});
            entries.append({sheet, parsed->msecs, parsed->fileSize});
        }
        // Versions kept while encryption was off are sealed now, so no plain copy of an
        // encrypted sheet stays behind.
        for (const QByteArray& name : plain) {
            const std::optional<VersionName> parsed = parseVersionName(name);
            // Read again and checked against its name's size; a file that changed since it was
            // listed is left alone.
            Result<QByteArray, int> bytes = FileSystem::readFile(folderPath + '/' + name);
            if (!bytes || bytes->size() != parsed->fileSize)
                continue;
            Result<QByteArray, SheetCipherError> sealed = cipher->encrypt(decodePlain(*bytes));
            if (!sealed)
                continue;
            // The sealed copy keeps the plain version's time and text size; the plain file is
            // removed only once the sealed one is written.
            Result<HistoryVersion, HistoryError> written =
                writeVersion(folderName, *sealed, bytes->size(), parsed->msecs);
            if (!written)
                continue;
            (void)::unlinkat(lister->fd(), name.constData(), 0);
            ++report.resealed;
            const QByteArray writtenName = FileSystem::split(FilePath::toBytes(written->path)).name;
            files.append({folderName, writtenName});
            // The sealed file's size, as on disk, is what the budget counts.
            entries.append({sheet, written->time.toMSecsSinceEpoch(), sealed->size()});
        }
    }

    // Indices into `entries`, matching `files` one for one.
    const QList<qsizetype> gone = HistoryThinning::toRemove(entries, now, m_calendar, m_budget);
    QSet<QByteArray> touched;
    for (const qsizetype i : gone) {
        const File& file = files[i];
        if (::unlink(QByteArray(root + '/' + file.folder + '/' + file.name).constData()) == 0) {
            ++report.removed;
            touched.insert(file.folder);
        }
    }
    // Walks `gone` in step with `entries`, which counts right only when `toRemove` lists its
    // indices in ascending order.
    for (qsizetype i = 0, next = 0; i < entries.size(); ++i) {
        if (next < gone.size() && gone[next] == i) {
            ++next;
            continue;
        }
        report.keptBytes += entries[i].size;
    }
    // A folder left with only its path goes; one holding anything else stays as it is.
    for (const QByteArray& folderName : touched) {
        const QByteArray folderPath = root + '/' + folderName;
        Result<std::vector<QByteArray>, int> left = DirectoryLister::names(folderPath);
        // A folder holding nothing, or only the "sheet" record, goes; `rmdir` fails and leaves it
        // when anything appeared meanwhile.
        if (!left || left->size() > 1 || (left->size() == 1 && left->front() != pathFileName))
            continue;
        (void)::unlink(QByteArray(folderPath + '/' + pathFileName).constData());
        if (::rmdir(folderPath.constData()) == 0) {
            const std::lock_guard guard(m_lock);
            m_sheets.remove(folderName);
        }
    }
    {
        // Dropped so the next keep reads the newest time from disk again and forgets the text
        // hash.
        const std::lock_guard guard(m_lock);
        // What the thinning removed may have been a sheet's newest version.
        for (const QByteArray& folderName : touched)
            m_sheets.remove(folderName);
    }
    return report;
}

/*
 * Carries out every disk operation of the store. Reading the folder runs through `scanEntries`,
 * which lists the entries, keeps sheet names, dates each one and sorts them newest first into one
 * packed `Listing`; `scan`, `listSheets`, `hasEncryptedSheet` and `exportPlain` each build their
 * results from it. Every save follows one path: `encode` turns the text into blocks,
 * `writeTemporary` writes and flushes them to a temporary file in the target folder, and
 * `commit`/`commitNew` rename that file into place under `m_renameLock`. `noteWritten` then
 * records the stamp of the renamed file in `m_written`, guarded by `m_writtenLock`, and
 * `isOwnVersion` compares against that record.
 */
#include "QuendrilCore/sheets/SheetStore.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/DirectoryLister.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/base/NaturalOrder.h"
#include "QuendrilCore/sheets/ConflictCopy.h"
#include "QuendrilCore/sheets/SheetName.h"
#include "QuendrilCore/sheets/SyncToolFiles.h"
#include "QuendrilCore/sheets/SheetText.h"
#include "QuendrilCore/sheets/Trash.h"

#include <QDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Blocks = QList<QByteArray>;

// Turns a path into the bytes the system calls take; names coming back from listings go the other
// way through `FilePath::fromBytes`.
QByteArray encoded(const QString& path)
{
    return FilePath::toBytes(path);
}

// Drops the sub-millisecond part rather than rounding: tv_sec 10 with tv_nsec 999999999 gives
// 10999 ms.
QDateTime fromTimespec(const timespec& time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000,
                                          Qt::UTC);
}

// Built once. This is the date of last resort when neither the name nor a creation time gives one.
const QDateTime& epoch()
{
    static const QDateTime zero = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return zero;
}

// A stamp is the size plus the modification time to the nanosecond, so a rewrite shows as a change
// whenever either of them differs.
FileStamp stampOf(const struct stat& info)
{
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                     qint64(info.st_mtim.tv_nsec)};
}

// The stamp of an open file; a rename keeps it, so it is the sheet's stamp once in place.
std::optional<FileStamp> stampOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

// The date a sheet's name carries: its own, or a sync tool's conflict copy keeps the date of the
// sheet it came from.
std::optional<QDateTime> dateInName(QByteArrayView name, const QTimeZone& calendar)
{
    // A conflict copy's name fails this strict pattern, so only names that fail here reach the
    // conflict patterns below.
    if (std::optional<QDateTime> date = SheetName::date(name, calendar))
        return date;
    // A quick look before the patterns; Seafile and Dropbox write "Conflict".
    if (!name.contains("onflict"))
        return std::nullopt;
    // The copy's original name is dated by the same strict rule. A name that contains "onflict"
    // but matches no pattern gets no date.
    const std::optional<ConflictCopy> copy = ConflictCopy::parse(FilePath::fromBytes(name));
    return copy ? SheetName::date(copy->originalName, calendar) : std::nullopt;
}

// Our temporary files: ".quendril-<uuid>.tmp", hidden from scans and the folder watcher.
constexpr QByteArrayView temporaryPrefix = ".quendril-";

// Needs the exact length 50: 10 bytes of prefix, 36 characters of hyphenated UUID and 4 of ".tmp".
// The middle must also parse as a UUID, so a hidden file with a similar name is never moved to the
// Trash.
bool isOurTemporaryName(QByteArrayView name)
{
    if (!name.startsWith(".quendril-") || !name.endsWith(".tmp") || name.size() != 10 + 36 + 4)
        return false;
    return !QUuid::fromString(QLatin1StringView(name.sliced(10, 36))).isNull();
}

// An open folder descriptor, closed on every path out.
class Folder {
public:
    // Opens through the replaceable system calls so that tests can make the open fail. On failure
    // `m_fd` is negative, and callers read errno straight after constructing.
    Folder(const SheetStore::SystemCalls& system, const QByteArray& path)
        : m_system(system)
        , m_fd(system.openat(AT_FDCWD, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0))
    {
    }
    // Only a descriptor that actually opened is closed.
    ~Folder()
    {
        if (m_fd >= 0)
            m_system.close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return m_fd; }

private:
    // A reference to the store's calls. Each `Folder` lives inside one method call, so it never
    // outlives them.
    const SheetStore::SystemCalls& m_system;
    int m_fd;
};

// Writes the blocks to a new temporary file in `folder` with `mode` (less the umask), copies the
// creation time of `createdFrom` (a name in the same folder) onto it, flushes it and closes it.
// On failure the file is gone and the errno of the failed step is returned.
Result<AtomicFile, int> writeTemporary(const SheetStore::SystemCalls& system, int folder,
                                       const Blocks& blocks, const QByteArray& createdFrom,
                                       mode_t mode = 0644,
                                       std::optional<FileStamp>* written = nullptr)
{
    // An error from `create` is passed on with its errno unchanged.
    Result<AtomicFile, int> file = AtomicFile::create(folder, temporaryPrefix, mode, system);
    if (!file)
        return file;
    // Blocks are written in order. When encryption is on, that is the prefix and then the box.
    for (const QByteArray& block : blocks) {
        if (const Result<void, int> written = file->write(block); !written)
            return unexpected(written.error());
    }
    // Before the flush, so that the attribute is as durable as the text.
    if (!createdFrom.isEmpty()) {
        // The creation time is copied only when it can be read from the old file. A failure to
        // read or set it is not an error, and the save goes on.
        if (const std::optional<timespec> created =
                FileSystem::creationTime(folder, createdFrom.constData()))
            FileSystem::setCreationTime(file->fd(), *created);
    }
    // Flushing changes neither size nor modification time, and the file closes in `finish`.
    if (written)
        *written = stampOf(file->fd());
    if (const Result<void, int> finished = file->finish(); !finished)
        return unexpected(finished.error());
    return file;
}

} // namespace

// A scan's sheets, newest first. The names sit back to back in one buffer, so that a folder of
// tens of thousands of sheets costs no allocation per entry until the caller's own lists.
struct SheetStore::Listing {
    // One sheet of a scan, kept small so that sorting moves only a few words per entry.
    struct Item {
        qint64 msecs; // the sheet's date
        qint64 size;
        // Where the name starts in `names`. Together with `nameLength` it slices out exactly that
        // name.
        qsizetype nameOffset;
        qsizetype nameLength;
    };
    // The names of all entries concatenated, with no separators.
    QByteArray names;
    std::vector<Item> items;

    // The view points into `names`, so it is valid only while this `Listing` lives unchanged.
    QByteArrayView name(const Item& item) const
    {
        return QByteArrayView(names).sliced(item.nameOffset, item.nameLength);
    }
    static QDateTime date(const Item& item)
    {
        return QDateTime::fromMSecsSinceEpoch(item.msecs, Qt::UTC);
    }
};

const SheetStore::SystemCalls& SheetStore::realSystemCalls()
{
    return SystemCalls::kernel();
}

// `cleanPath` removes a trailing slash: "/home/a/notes/" becomes "/home/a/notes", so `m_folder +
// '/' + name` never has a double slash.
SheetStore::SheetStore(QString folder, QTimeZone calendar, SheetEncryption encryption)
    : m_system(SystemCalls::kernel())
    , m_folder(QDir::cleanPath(std::move(folder)))
    , m_calendar(std::move(calendar))
    , m_encryption(std::move(encryption))
{
}

namespace {

// Three outcomes. Locked refuses. Off gives one UTF-8 block. On gives two blocks, prefix and box,
// which are written one after the other into the same file.
Result<Blocks, SheetStoreError> encode(const SheetEncryption& encryption, QStringView text)
{
    if (encryption.isLocked())
        return unexpected(SheetStoreError{SheetStoreError::Kind::locked});
    if (encryption.isOff())
        return Blocks{text.toUtf8()};
    Result<SheetCipher::Parts, SheetCipherError> parts = encryption.cipher()->encryptedParts(text);
    if (!parts)
        return unexpected(SheetStoreError::of(parts.error()));
    return Blocks{std::move(parts->prefix), std::move(parts->box)};
}

// Takes the bytes by value so that an encrypted file, once read, is opened where it lies.
Result<SheetText, SheetStoreError> decode(const SheetEncryption& encryption, QByteArray bytes)
{
    // The decision rests on the file's content, not on the store's setting: an encrypted file in a
    // store whose encryption is off gives `locked`, never raw bytes.
    if (SheetCipher::isEncrypted(bytes)) {
        if (!encryption.isOn())
            return unexpected(SheetStoreError{SheetStoreError::Kind::locked});
        Result<QString, SheetCipherError> text = encryption.cipher()->decrypt(std::move(bytes));
        if (!text)
            return unexpected(SheetStoreError::of(text.error()));
        // Only decrypted text gets the third flag set. The second is false only for the Latin-1
        // fallback below.
        return SheetText{std::move(*text), true, true};
    }
    // `strictUTF8` gives none for invalid UTF-8. Latin-1 maps every byte to a character, so plain
    // bytes always decode.
    if (std::optional<QString> text = SheetText::strictUTF8(bytes))
        return SheetText{std::move(*text), true, false};
    return SheetText{QString::fromLatin1(bytes), false, false};
}

} // namespace

Result<QList<SheetStore::LeftoverSave>, SheetStoreError> SheetStore::ensureFolder() const
{
    const QByteArray path = encoded(m_folder);
    if (Result<void, int> made = FileSystem::makePath(path); !made)
        return unexpected(SheetStoreError::fileError(made.error()));

    // Listed first, moved afterwards, so the listing never sees the folder change under it.
    struct Leftover {
        QByteArray name;
        QDateTime changed;
    };
    std::vector<Leftover> leftovers;
    // If the folder cannot be listed, no leftovers are looked for and the call still succeeds.
    if (Result<DirectoryLister, int> lister = DirectoryLister::open(path)) {
        // The cutoff is one day before now. A file whose modification second equals the cutoff is
        // not older and is left alone.
        const time_t dayAgo = ::time(nullptr) - 24 * 3600;
        while (const std::optional<DirectoryLister::Entry> entry = lister->next()) {
            if (!isOurTemporaryName(entry->name))
                continue;
            struct stat info {};
            // With AT_SYMLINK_NOFOLLOW, a symbolic link carrying a temporary name is not S_ISREG,
            // so only regular files are moved.
            if (::fstatat(lister->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && info.st_mtim.tv_sec < dayAgo)
                leftovers.push_back({entry->name.toByteArray(), fromTimespec(info.st_mtim)});
        }
    }

    // A younger file may belong to a save still under way; an older one holds text that never
    // reached its sheet, so it goes where the user can find it and restore it as a sheet.
    QList<LeftoverSave> saves;
    // A leftover last changed at 2024-03-05 09:07:03 in the calendar becomes "Interrupted save
    // 2024-03-05 09.07.03.txt". The empty set means no counter is ever added here.
    for (const Leftover& leftover : leftovers) {
        const QString found = QString(m_folder + u'/' + FilePath::fromBytes(leftover.name));
        const QString name =
            u"Interrupted save " + SheetName::fileName(leftover.changed, {}, m_calendar);
        // The outcome is recorded whether or not the Trash took the file.
        saves.append(LeftoverSave{found, Trash::moveToTrash(found, name)});
    }
    return saves;
}

bool SheetStore::isSheetName(QByteArrayView name)
{
    // A name must be at least four bytes. The last four are compared case-insensitively by setting
    // bit 0x20: 'T' (0x54) becomes 't' (0x74), so "a.TXT" is accepted, while ".txt" alone is
    // hidden and rejected.
    if (name.size() < 4 || name.front() == '.' || SyncToolFiles::isToolFile(name))
        return false;
    const QByteArrayView end = name.last(4);
    return end[0] == '.' && (end[1] | 0x20) == 't' && (end[2] | 0x20) == 'x' &&
           (end[3] | 0x20) == 't';
}

Result<SheetStore::Listing, SheetStoreError> SheetStore::scanEntries() const
{
    // A folder that does not open is reported as `fileReadNoSuchFile` carrying the errno.
    // `exportPlain` tells a missing folder apart by that code being ENOENT.
    Result<DirectoryLister, int> lister = DirectoryLister::open(encoded(m_folder));
    if (!lister)
        return unexpected(
            SheetStoreError{SheetStoreError::Kind::fileReadNoSuchFile, lister.error()});
    const int folder = lister->fd();
    Listing listing;
    while (const std::optional<DirectoryLister::Entry> entry = lister->next()) {
        const char* name = entry->name.data();
        // Directories are skipped without a stat. Other entry types, including unknown ones and
        // links, are settled by `fstatat`.
        if (entry->type == DT_DIR || !isSheetName(entry->name))
            continue;
        struct stat info {};
        // Flag 0 follows symbolic links, so a link to a regular file counts as a sheet. Broken
        // links and links to folders are dropped.
        if (::fstatat(folder, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const QByteArrayView bytes = entry->name;
        qint64 msecs = 0;
        // Dating order: the name's date, then the creation time, else msecs stays 0, which is the
        // epoch.
        if (const std::optional<QDateTime> date = dateInName(bytes, m_calendar)) {
            msecs = date->toMSecsSinceEpoch();
        } else if (const std::optional<timespec> created = FileSystem::creationTime(folder, name)) {
            msecs = fromTimespec(*created).toMSecsSinceEpoch();
        }
        listing.items.push_back(
            Listing::Item{msecs, qint64(info.st_size), listing.names.size(), bytes.size()});
        listing.names.append(bytes);
    }

    // Dates order almost everything; the collator only decides among sheets of the same second.
    std::vector<Listing::Item>& items = listing.items;
    // `std::sort` is not stable, so entries of equal date come out in any order until the pass
    // below settles them.
    std::sort(items.begin(), items.end(),
              [](const Listing::Item& a, const Listing::Item& b) { return a.msecs > b.msecs; });
    // Walks runs of equal msecs. With dates [5,3,3,3,1], the run from index 1 to index 4 is
    // re-sorted by its three natural-order keys and the singletons are left as they are.
    for (size_t from = 0; from < items.size();) {
        size_t to = from + 1;
        while (to < items.size() && items[to].msecs == items[from].msecs)
            ++to;
        if (to - from > 1) {
            std::vector<std::pair<QByteArray, Listing::Item>> keys;
            keys.reserve(to - from);
            for (size_t i = from; i < to; ++i)
                keys.emplace_back(
                    NaturalOrder::sortKey(FilePath::fromBytes(listing.name(items[i]))), items[i]);
            // Keys are compared as bytes, descending, so later names of the same second come
            // first.
            std::sort(keys.begin(), keys.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = from; i < to; ++i)
                items[i] = keys[i - from].second;
        }
        from = to;
    }
    return listing;
}

Result<QList<ScannedSheet>, SheetStoreError> SheetStore::scan() const
{
    const Result<Listing, SheetStoreError> listing = scanEntries();
    if (!listing)
        return unexpected(listing.error());
    QList<ScannedSheet> sheets;
    sheets.reserve(qsizetype(listing->items.size()));
    for (const Listing::Item& item : listing->items)
        sheets.append(
            ScannedSheet{FilePath::fromBytes(listing->name(item)), item.size, Listing::date(item)});
    return sheets;
}

Result<QList<SheetFile>, SheetStoreError> SheetStore::listSheets() const
{
    const Result<Listing, SheetStoreError> listing = scanEntries();
    if (!listing)
        return unexpected(listing.error());
    QList<SheetFile> files;
    files.reserve(qsizetype(listing->items.size()));
    for (const Listing::Item& item : listing->items)
        files.append(SheetFile{QString(m_folder + u'/' + FilePath::fromBytes(listing->name(item))),
                               Listing::date(item)});
    return files;
}

SheetFile SheetStore::sheetFile(const QString& url) const
{
    // A url without a slash gives -1 + 1 = 0, so the whole url is taken as the name.
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    if (std::optional<QDateTime> date = dateInName(encoded(name), m_calendar))
        return SheetFile{url, std::move(*date)};
    // This path is resolved from the current directory, so it holds as long as `url` is absolute.
    const std::optional<timespec> created =
        FileSystem::creationTime(AT_FDCWD, encoded(url).constData());
    return SheetFile{url, created ? fromTimespec(*created) : epoch()};
}

std::optional<FileStamp> SheetStore::stamp(const QString& url) const
{
    struct stat info {};
    // `stat` follows symbolic links. Any failure, including a missing file, gives none.
    if (::stat(encoded(url).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

bool SheetStore::isOwnVersion(const QString& url) const
{
    // The stamp is taken before the lock, so no disk access happens while `m_writtenLock` is held.
    const std::optional<FileStamp> now = stamp(url);
    if (!now)
        return false;
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    std::lock_guard guard(m_writtenLock);
    // Entries are keyed by file name alone, as every sheet of this store sits in its one folder.
    const auto written = m_written.constFind(name);
    return written != m_written.cend() && *written == *now;
}

void SheetStore::noteWritten(const QString& name, const std::optional<FileStamp>& stamp)
{
    std::lock_guard guard(m_writtenLock);
    // None erases the entry, so an older stamp can never match a later version.
    if (stamp)
        m_written.insert(name, *stamp);
    else
        m_written.remove(name);
}

Result<SheetText, SheetStoreError> SheetStore::read(const QString& url,
                                                    std::optional<FileStamp>* stamp) const
{
    struct stat opened {};
    // `readFile` fills `opened` from the same open as the bytes, so the stamp describes exactly
    // the version that was read.
    Result<QByteArray, int> bytes = FileSystem::readFile(encoded(url), stamp ? &opened : nullptr);
    if (stamp) {
        // Cleared first, so that a failed read leaves none.
        stamp->reset();
        if (bytes)
            *stamp = stampOf(opened);
    }
    // The hook runs even after a failed read, and before decoding.
    if (m_afterRead)
        m_afterRead(url);
    if (!bytes)
        return unexpected(SheetStoreError::fileError(bytes.error()));
    return decode(m_encryption, std::move(*bytes));
}

Result<void, SheetStoreError> SheetStore::write(QStringView text, const QString& url,
                                                std::optional<FileStamp>* written,
                                                const std::optional<FileStamp>& unchangedFrom,
                                                bool stillGone)
{
    // Reset before any check, so that every early error leaves none.
    if (written)
        written->reset();
    if (text.isEmpty())
        return unexpected(SheetStoreError{SheetStoreError::Kind::emptyText});
    Result<Blocks, SheetStoreError> blocks = encode(m_encryption, text);
    if (!blocks)
        return unexpected(blocks.error());
    // The temporary file goes into the target's own folder, so the rename stays within one file
    // system.
    const FileSystem::SplitPath target = FileSystem::split(encoded(url));
    const Folder folder(m_system, target.folder);
    if (folder.fd() < 0)
        return unexpected(SheetStoreError::writeFailed(errno));
    std::optional<FileStamp> ours;
    // The old file's name is passed as `createdFrom`, so the new version keeps its creation time.
    Result<AtomicFile, int> file =
        writeTemporary(m_system, folder.fd(), *blocks, target.name, 0644, &ours);
    if (!file)
        return unexpected(SheetStoreError::writeFailed(file.error()));
    // Checked under the rename lock, as the other program's rename cannot be.
    const auto unchanged = [&] {
        const std::optional<FileStamp> current = stamp(url);
        // A missing file counts as unchanged.
        return !current || current == unchangedFrom;
    };
    Result<void, int> renamed;
    if (stillGone) {
        // `commitNew` refuses to replace an existing name. EEXIST becomes ECANCELED after the
        // temporary file is rolled back, so it is the same answer a changed stamp gives.
        renamed = file->commitNew(target.name.constData(), &m_renameLock);
        if (!renamed && renamed.error() == EEXIST) {
            file->rollback();
            renamed = unexpected(ECANCELED);
        }
    } else {
        renamed = unchangedFrom ? file->commit(target.name.constData(), &m_renameLock, unchanged)
                                : file->commit(target.name.constData(), &m_renameLock);
    }
    if (!renamed)
        return unexpected(SheetStoreError::writeFailed(renamed.error()));
    // Recorded before the folder flush, since the file is in place even if that flush fails.
    noteWritten(url.mid(url.lastIndexOf(u'/') + 1), ours);
    if (written)
        *written = ours;
    // Some file systems cannot flush a folder at all; the rename is as durable as they make it.
    if (m_system.fsync(folder.fd()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return unexpected(SheetStoreError::writeFailed(errno));
    return {};
}

Result<SheetFile, SheetStoreError> SheetStore::create(QStringView text, const QDateTime& date,
                                                      std::optional<FileStamp>* written)
{
    if (written)
        written->reset();
    if (text.isEmpty())
        return unexpected(SheetStoreError{SheetStoreError::Kind::emptyText});
    Result<Blocks, SheetStoreError> blocks = encode(m_encryption, text);
    if (!blocks)
        return unexpected(blocks.error());
    const Folder folder(m_system, encoded(m_folder));
    if (folder.fd() < 0)
        return unexpected(SheetStoreError::writeFailed(errno));
    std::optional<FileStamp> ours;
    // No `createdFrom`, so nothing is copied onto the new sheet.
    Result<AtomicFile, int> file = writeTemporary(m_system, folder.fd(), *blocks, {}, 0644, &ours);
    if (!file)
        return unexpected(SheetStoreError::writeFailed(file.error()));

    // Every name that gets EEXIST joins this set, so `fileName` moves on: "… 09.07.03.txt", then
    // "… 09.07.03 2.txt", then "… 3.txt".
    QSet<QString> taken;
    // Far more names than any second can have; only a file system that answers EEXIST to
    // everything gets here.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const QString name = SheetName::fileName(date, taken, m_calendar);
        const Result<void, int> renamed = file->commitNew(encoded(name).constData(), &m_renameLock);
        if (!renamed && renamed.error() == EEXIST) {
            taken.insert(name);
            continue;
        }
        if (!renamed)
            return unexpected(SheetStoreError::writeFailed(renamed.error()));
        noteWritten(name, ours);
        if (written)
            *written = ours;
        // Not reported: the sheet exists; see the header.
        (void)m_system.fsync(folder.fd());
        const QString url = QString(m_folder + u'/' + name);
        // The date is parsed back from the name, so it is whole seconds: 09:07:03.750 becomes
        // 09:07:03. The given date is used only if the parse fails.
        return SheetFile{url, SheetName::date(name, m_calendar).value_or(date.toUTC())};
    }
    // After every attempt has failed, the temporary file is removed.
    file->rollback();
    return unexpected(SheetStoreError::writeFailed(EEXIST));
}

Result<bool, SheetStoreError> SheetStore::encryptIfPlain(const QString& url,
                                                         const std::function<void()>& beforeRename)
{
    if (!m_encryption.isOn())
        return false;
    // Taken before the read, so the check before the rename catches any change that follows it.
    const std::optional<FileStamp> first = stamp(url);
    if (!first)
        return false;
    const QByteArray path = encoded(url);
    Result<QByteArray, int> bytes = FileSystem::readFile(path);
    if (!bytes)
        return unexpected(SheetStoreError::fileError(bytes.error()));
    // Files that are empty or already encrypted are left as they are.
    if (bytes->isEmpty() || SheetCipher::isEncrypted(*bytes))
        return false;
    // The bytes passed the encryption check, and decoding with encryption off then always gives a
    // text. A Latin-1 file is sealed as UTF-8.
    const SheetText plain = *decode(SheetEncryption::off(), *bytes);

    Result<Blocks, SheetStoreError> blocks = encode(m_encryption, plain.text);
    if (!blocks)
        return unexpected(blocks.error());
    const FileSystem::SplitPath target = FileSystem::split(path);
    const Folder folder(m_system, target.folder);
    if (folder.fd() < 0)
        return unexpected(SheetStoreError::writeFailed(errno));
    Result<AtomicFile, int> file = writeTemporary(m_system, folder.fd(), *blocks, target.name);
    if (!file)
        return unexpected(SheetStoreError::writeFailed(file.error()));
    // Removes the temporary file and reports no change.
    auto giveUp = [&] {
        file->rollback();
        return false;
    };

    // The temporary file is read back from disk, so the check covers what was flushed, not the
    // blocks in memory.
    Result<QByteArray, int> sealed =
        FileSystem::readFile(QByteArray(target.folder + '/' + file->temporaryName()));
    if (!sealed)
        return giveUp();
    Result<QString, SheetCipherError> check = m_encryption.cipher()->decrypt(std::move(*sealed));
    if (!check || *check != plain.text)
        return giveUp();

    // Runs outside the lock, before the stamp is checked.
    if (beforeRename)
        beforeRename();
    const auto unchanged = [&] {
        const std::optional<FileStamp> second = stamp(url);
        return second && *second == *first;
    };
    // A commit refused because the stamp changed gives false, not an error.
    if (!file->commit(target.name.constData(), &m_renameLock, unchanged))
        return false;
    (void)m_system.fsync(folder.fd());
    return true;
}

bool SheetStore::isEncryptedFile(const QString& url) const
{
    const Result<QByteArray, int> prefix =
        FileSystem::readPrefix(encoded(url), SheetCipher::header.size());
    return prefix && SheetCipher::isEncrypted(*prefix);
}

bool SheetStore::hasEncryptedSheet() const
{
    const Result<Listing, SheetStoreError> listing = scanEntries();
    // A failed scan gives false.
    if (!listing)
        return false;
    const QByteArray folder = encoded(m_folder);
    for (const Listing::Item& item : listing->items) {
        const Result<QByteArray, int> prefix = FileSystem::readPrefix(
            QByteArray(folder + '/' + listing->name(item)), SheetCipher::header.size());
        if (prefix && SheetCipher::isEncrypted(*prefix))
            return true;
    }
    return false;
}

Result<SheetStore::ExportResult, SheetStoreError>
SheetStore::exportPlain(const QString& destination) const
{
    // A folder that cannot be read is not one without sheets: "0 written" would pass for a copy.
    // One that is not there yet (nothing was ever written) has none.
    const Result<Listing, SheetStoreError> listing = scanEntries();
    // A missing folder (ENOENT) goes on as an empty listing, which gives 0 written and nothing
    // failed.
    if (!listing && listing.error().code != ENOENT)
        return unexpected(listing.error());
    const Listing sheets = listing ? *listing : Listing{};
    QStringList names;
    for (const Listing::Item& item : sheets.items)
        names.append(FilePath::fromBytes(sheets.name(item)));
    // Plain string order, the order `failed` promises.
    std::sort(names.begin(), names.end());
    // This means 0 written and every sheet failed.
    const ExportResult refused{0, names};

    // A relative destination is resolved against the current directory before the path comparison.
    const QString target = QDir::cleanPath(QDir(destination).absolutePath());
    if (target == QDir::cleanPath(QDir(m_folder).absolutePath()))
        return refused;
    const QByteArray targetPath = encoded(target);
    // The copies hold decrypted text, so they are the owner's alone.
    if (!FileSystem::makePath(targetPath, 0700))
        return refused;
    // The same folder under another path (a symbolic link, a bind mount) is refused too, or the
    // plain copies would replace the sheets.
    struct stat source {
    }, copy{};
    // If either stat fails, the identity check is skipped.
    if (::stat(encoded(m_folder).constData(), &source) == 0 &&
        ::stat(targetPath.constData(), &copy) == 0 && source.st_dev == copy.st_dev &&
        source.st_ino == copy.st_ino)
        return refused;

    const Folder folder(m_system, targetPath);
    if (folder.fd() < 0)
        return refused;
    ExportResult result;
    const QByteArray sourceFolder = encoded(m_folder);
    for (const Listing::Item& item : sheets.items) {
        const QByteArray entryName = sheets.name(item).toByteArray();
        const QString name = FilePath::fromBytes(entryName);
        Result<QByteArray, int> bytes =
            FileSystem::readFile(QByteArray(sourceFolder + '/' + entryName));
        // Each sheet is decoded with the store's encryption, so a locked or undecryptable sheet
        // lands in `failed`.
        Result<SheetText, SheetStoreError> text =
            bytes ? decode(m_encryption, std::move(*bytes))
                  : Result<SheetText, SheetStoreError>(
                        unexpected(SheetStoreError::fileError(bytes.error())));
        bool written = false;
        if (text) {
            // One UTF-8 block at mode 0600. `commit` here has no lock and no condition, so it
            // replaces an existing copy of the same name.
            Result<AtomicFile, int> file =
                writeTemporary(m_system, folder.fd(), {text->text.toUtf8()}, {}, 0600);
            // Counts as written only when both the temporary file and its rename succeed.
            written = file && file->commit(entryName.constData());
        }
        if (written)
            ++result.written;
        else
            result.failed.append(name);
    }
    (void)m_system.fsync(folder.fd());
    std::sort(result.failed.begin(), result.failed.end());
    return result;
}

Result<std::optional<QString>, SheetStoreError> SheetStore::moveToTrash(const QString& url)
{
    Result<QString, int> trashed = Trash::moveToTrash(url);
    if (!trashed)
        return unexpected(SheetStoreError::fileError(trashed.error()));
    // Success always carries a place in the Trash.
    return std::optional<QString>(*trashed);
}

bool SheetStore::newestFirst(const SheetFile& a, const SheetFile& b)
{
    if (a.date != b.date)
        return a.date > b.date;
    // Names are compared after the last slash, so two sheets with the same name in different
    // folders compare equal.
    const QStringView nameA = QStringView(a.url).mid(a.url.lastIndexOf(u'/') + 1);
    const QStringView nameB = QStringView(b.url).mid(b.url.lastIndexOf(u'/') + 1);
    // A positive comparison puts `a` first, which gives descending natural order.
    return NaturalOrder::compare(nameA, nameB) > 0;
}

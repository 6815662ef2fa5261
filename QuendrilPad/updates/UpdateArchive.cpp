#include "QuendrilPad/updates/UpdateArchive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace UpdateArchive {

namespace {

using Cause = ExtractError::Cause;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

Unexpected<ExtractError> failure(Cause cause, const QByteArray& path = {}, QString detail = {})
{
    return unexpected(ExtractError{cause, QString::fromUtf8(path), {}, 0, std::move(detail)});
}

QString libraryError(archive* a)
{
    const char* text = archive_error_string(a);
    QString error = text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
    // The library's own words for a failed write ("Write failed") leave out the system's reason.
    if (const int code = archive_errno(a);
        code > 0 && !error.contains(QString::fromLocal8Bit(std::strerror(code))))
        error += u": " + QString::fromLocal8Bit(std::strerror(code));
    return error;
}

// Whether a failed write is the archive's doing: entries that clash or lead where no file can
// be, which a download again would only repeat. Everything else (a full or failing disk, a
// stale network mount, a limit of this computer) is retried. libarchive's own refusals (writing
// through a link, a second entry at one path) carry no system error at all.
bool isArchivesDoing(int code)
{
    switch (code) {
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
    case ELOOP:
    case ENAMETOOLONG:
    case EILSEQ:
        return true;
    default:
        return code <= 0;
    }
}

// A relative path with no empty, "." or ".." pieces.
bool isPlainRelative(const QByteArray& path)
{
    if (path.isEmpty() || path.startsWith('/'))
        return false;
    QByteArray trimmed = path;
    while (trimmed.endsWith('/'))
        trimmed.chop(1);
    for (const QByteArray& piece : trimmed.split('/')) {
        if (piece.isEmpty() || piece == "." || piece == "..")
            return false;
    }
    return true;
}

// What the entries so far have put under the destination, so that a link's target is resolved
// as the file system will resolve it: through the links unpacked before it. A text-only check
// lets "x -> ." and then "L -> x/.." through, though L leads one folder above the destination.
class UnpackedTree {
public:
    enum class Verdict { inside, outside, tooManyLinks };
    // As the system's own bound on links followed in one path.
    static constexpr int maxLinks = 40;

    // The folders above an entry, which libarchive makes as it writes the entry.
    void addFolders(const QByteArray& path)
    {
        QList<QByteArray> pieces = path.split('/');
        pieces.removeLast();
        QByteArray folder;
        for (const QByteArray& piece : pieces) {
            folder += folder.isEmpty() ? piece : '/' + piece;
            m_paths.insert(folder);
        }
    }
    // An entry that is not a link. Nothing replaces what is there already (no overwriting), so
    // the first entry at a path is the one that counts.
    void add(const QByteArray& path)
    {
        if (!m_links.contains(path))
            m_paths.insert(path);
    }
    void addLink(const QByteArray& path, const QByteArray& target)
    {
        if (!m_paths.contains(path) && !m_links.contains(path))
            m_links.insert(path, target);
    }

    [[nodiscard]] Verdict resolve(const QByteArray& linkPath, const QByteArray& target) const
    {
        if (target.isEmpty() || target.startsWith('/'))
            return Verdict::outside;
        QList<QByteArray> place = linkPath.split('/');
        place.removeLast();
        QList<QByteArray> pending = target.split('/');
        int links = 0;
        bool pastMissing = false; // a piece that nothing has made yet
        while (!pending.isEmpty()) {
            const QByteArray piece = pending.takeFirst();
            if (piece.isEmpty() || piece == ".")
                continue;
            if (piece == "..") {
                if (pastMissing || place.isEmpty())
                    return Verdict::outside;
                place.removeLast();
                continue;
            }
            place.append(piece);
            if (pastMissing)
                continue;
            const QByteArray path = place.join('/');
            if (const auto link = m_links.constFind(path); link != m_links.cend()) {
                if (++links > maxLinks)
                    return Verdict::tooManyLinks;
                // Every stored link is relative: absolute ones never get in.
                place.removeLast();
                pending = link->split('/') + pending;
            } else if (!m_paths.contains(path)) {
                pastMissing = true;
            }
        }
        return Verdict::inside;
    }

private:
    QSet<QByteArray> m_paths; // folders and files
    QHash<QByteArray, QByteArray> m_links;
};

// One unpacking: the two libarchive handles, the destination and what was written so far.
class Extraction {
public:
    explicit Extraction(const Limits& limits)
        : m_reader(archive_read_new())
        , m_writer(archive_write_disk_new())
        , m_limits(limits)
    {
    }

    Result<void, ExtractError> run(const QString& zipPath, const QString& destination)
    {
        if (auto opened = open(zipPath); !opened)
            return opened;
        // The canonical path has no links in it, which the link check of libarchive would refuse.
        const QString canonical = QDir(destination).canonicalPath();
        if (canonical.isEmpty())
            return failure(Cause::destinationMissing, destination.toUtf8());
        m_root = QFile::encodeName(canonical);
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_reader.get(), &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK)
                return failure(Cause::cannotRead, {}, libraryError(m_reader.get()));
            if (++m_entries > m_limits.maxEntries) {
                ExtractError error{Cause::tooManyEntries};
                error.limit = m_limits.maxEntries;
                return unexpected(error);
            }
            const QByteArray path(archive_entry_pathname(entry) ? archive_entry_pathname(entry)
                                                                : "");
            if (auto checked = check(entry, path); !checked)
                return checked;
            if (auto written = write(entry, path); !written)
                return written;
        }
        // Folder permissions are applied at the close.
        if (archive_write_close(m_writer.get()) != ARCHIVE_OK)
            return writeFailure({});
        return {};
    }

private:
    Result<void, ExtractError> open(const QString& zipPath)
    {
        if (!m_reader || !m_writer)
            return failure(Cause::noMemory);
        archive_read_support_format_zip(m_reader.get());
        // Entries are written under the destination's absolute path, so absolute names are
        // refused here before that prefix is added rather than by
        // ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS.
        archive_write_disk_set_options(
            m_writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
        const QByteArray zip = QFile::encodeName(zipPath);
        if (archive_read_open_filename(m_reader.get(), zip.constData(), 64 * 1024) != ARCHIVE_OK)
            return failure(Cause::cannotOpen, zipPath.toUtf8(), libraryError(m_reader.get()));
        return {};
    }

    // Refuses an entry that could reach outside the destination, before anything of it is
    // written; rewrites its names to lie under the destination.
    Result<void, ExtractError> check(archive_entry* entry, const QByteArray& path)
    {
        if (!isPlainRelative(path))
            return failure(Cause::unsafePath, path);
        const mode_t type = archive_entry_filetype(entry);
        QByteArray plainPath = path;
        while (plainPath.endsWith('/'))
            plainPath.chop(1);
        m_tree.addFolders(plainPath);
        if (type == AE_IFLNK) {
            const QByteArray target(archive_entry_symlink(entry) ? archive_entry_symlink(entry)
                                                                 : "");
            switch (m_tree.resolve(plainPath, target)) {
            case UnpackedTree::Verdict::inside:
                break;
            case UnpackedTree::Verdict::outside:
                return linkOutside(path, target);
            case UnpackedTree::Verdict::tooManyLinks: {
                ExtractError error{Cause::linkChainTooLong, QString::fromUtf8(path)};
                error.target = QString::fromUtf8(target);
                error.limit = UnpackedTree::maxLinks;
                return unexpected(error);
            }
            }
            m_tree.addLink(plainPath, target);
        } else if (type == AE_IFREG || type == AE_IFDIR) {
            m_tree.add(plainPath);
        } else {
            return failure(Cause::specialFile, path);
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isPlainRelative(QByteArray(hardlink)))
                return linkOutside(path, hardlink);
            archive_entry_set_hardlink(entry, QByteArray(m_root + '/' + hardlink).constData());
        }
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > m_limits.maxBytes - m_written)
            return tooMuchData(path);

        // Set-ID bits never come out of an update.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_pathname(entry, QByteArray(m_root + '/' + path).constData());
        return {};
    }

    Result<void, ExtractError> write(archive_entry* entry, const QByteArray& path)
    {
        if (archive_write_header(m_writer.get(), entry) != ARCHIVE_OK)
            return writeFailure(path);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // A file takes on disk the size its header declares (the writer fills the rest with a
        // hole) or the end of its last block, whichever is further: counting only the data read
        // let a header's size, or a block at a far offset, pass the bound.
        const qint64 before = m_written;
        qint64 end = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : 0;
        for (;;) {
            const int read = archive_read_data_block(m_reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                return failure(Cause::cannotRead, path, libraryError(m_reader.get()));
            if (offset < 0 || qint64(size) > m_limits.maxBytes ||
                offset > m_limits.maxBytes - qint64(size))
                return tooMuchData(path);
            end = std::max(end, qint64(offset) + qint64(size));
            if (end > m_limits.maxBytes - before)
                return tooMuchData(path);
            if (archive_write_data_block(m_writer.get(), block, size, offset) != ARCHIVE_OK)
                return writeFailure(path);
        }
        if (archive_write_finish_entry(m_writer.get()) != ARCHIVE_OK)
            return writeFailure(path);
        m_written = before + end;
        return {};
    }

    Unexpected<ExtractError> writeFailure(const QByteArray& path) const
    {
        return failure(isArchivesDoing(archive_errno(m_writer.get())) ? Cause::entryRefused
                                                                      : Cause::cannotWrite,
                       path, libraryError(m_writer.get()));
    }

    Unexpected<ExtractError> tooMuchData(const QByteArray& path) const
    {
        ExtractError error{Cause::tooMuchData, QString::fromUtf8(path)};
        error.limit = m_limits.maxBytes;
        return unexpected(error);
    }

    static Unexpected<ExtractError> linkOutside(const QByteArray& path, const QByteArray& target)
    {
        ExtractError error{Cause::linkOutside, QString::fromUtf8(path)};
        error.target = QString::fromUtf8(target);
        return unexpected(error);
    }

    std::unique_ptr<archive, ReadDeleter> m_reader;
    std::unique_ptr<archive, WriteDeleter> m_writer;
    QByteArray m_root;
    Limits m_limits;
    qint64 m_entries = 0;
    qint64 m_written = 0;
    UnpackedTree m_tree;
};

} // namespace

const char* caseName(ExtractError::Cause cause)
{
    switch (cause) {
    case Cause::noMemory:
        return "noMemory";
    case Cause::cannotOpen:
        return "cannotOpen";
    case Cause::destinationMissing:
        return "destinationMissing";
    case Cause::cannotRead:
        return "cannotRead";
    case Cause::tooManyEntries:
        return "tooManyEntries";
    case Cause::tooMuchData:
        return "tooMuchData";
    case Cause::unsafePath:
        return "unsafePath";
    case Cause::linkOutside:
        return "linkOutside";
    case Cause::linkChainTooLong:
        return "linkChainTooLong";
    case Cause::specialFile:
        return "specialFile";
    case Cause::cannotWrite:
        return "cannotWrite";
    case Cause::entryRefused:
        return "entryRefused";
    }
    return "unknown";
}

QString ExtractError::text() const
{
    QString line = QString::fromLatin1(caseName(cause));
    if (!path.isEmpty())
        line += u' ' + path;
    if (cause == Cause::linkOutside || cause == Cause::linkChainTooLong)
        line += u" -> " + target;
    if (cause == Cause::tooManyEntries || cause == Cause::tooMuchData ||
        cause == Cause::linkChainTooLong)
        line += u" (limit " + QString::number(limit) + u')';
    if (!detail.isEmpty())
        line += u": " + detail;
    return line;
}

Result<void, ExtractError> extract(const QString& zipPath, const QString& destination,
                                   const Limits& limits)
{
    return Extraction(limits).run(zipPath, destination);
}

} // namespace UpdateArchive

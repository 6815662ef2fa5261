// The history over a folder as another program or a damaged disk could leave it: folders, files,
// links and pipes under any names, version names that lie about their size, versions sealed with
// another key. Listing, reading, keeping and thinning never crash or hang; they never touch
// anything through a link, never remove what the history would not have written, keep what
// they say they keep, and leave the versions within the budget and the age rule.
#include "FuzzFolder.h"
#include "FuzzInput.h"

#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/history/HistoryStore.h"
#include "QuendrilCore/history/HistoryThinning.h"

#include <QCryptographicHash>
#include <QHash>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace {

// A fixed moment, so that the version names built from it and the age checks give the same result
// on every run. All ages below are measured back from it.
const QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());

QByteArray local(const QString& path)
{
    return path.toLocal8Bit();
}

// Writes a regular file; a link or a pipe already under that name is left as it is.
void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    // O_NOFOLLOW makes open fail on a link instead of writing through it. O_NONBLOCK keeps open
    // from waiting on a pipe that has no reader.
    const int fd = ::open(path.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    // The fstat check writes only into a regular file, whatever open happened to reach.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

// Built once for the process. It holds the sheet file at url, the names derived from that sheet,
// and an outside folder with one entry of each kind for links to point at.
struct Fixture {
    FuzzFolder folder;
    // The history's folder, emptied and rebuilt for each input.
    QByteArray root = local(folder.path() + u"/History");
    // The targets of links; nothing in here may change during a run.
    QByteArray outside = local(folder.path() + u"/outside");
    QString url = folder.path() + u"/notes/2024-03-01 10.00.00.txt";
    QByteArray key;
    QByteArray pathHash;
    // Two ciphers with different keys, so contents sealed with otherCipher carry a key ID the
    // store does not have.
    SheetCipher cipher{QByteArray(32, 'a')};
    SheetCipher otherCipher{QByteArray(32, 'b')};

    Fixture()
    {
        ::mkdir(local(folder.path() + u"/notes").constData(), 0700);
        writeFile(local(url), "the sheet");
        // When keyOf gives no key, the literal "none" is used, so nameOf case 0 still yields a
        // name.
        key = HistoryStore::keyOf(url).value_or("none");
        // The first 32 hex digits of the SHA-256 of the sheet's path, used by nameOf's "~" and
        // "path-" names.
        pathHash =
            QCryptographicHash::hash(local(url), QCryptographicHash::Sha256).toHex().left(32);
        ::mkdir(outside.constData(), 0700);
        ::mkdir(QByteArray(outside + "/folder").constData(), 0700);
        // This file holds the sheet's path as its bytes.
        writeFile(outside + "/file", local(url));
        // A name that is well formed with a true size ("four" is 4 bytes), reachable from the
        // history only through a link.
        writeFile(outside + "/1700000000000-4.version", "four");
        ::mkfifo(QByteArray(outside + "/pipe").constData(), 0600);
    }
};

// Reads the fuzz bytes as a program of what to put in the folder; past the end, zeros.
struct Reader {
    const uint8_t* data;
    size_t size;

    // Past the end it returns 0, so every later choice falls to case 0 and build's loop stops.
    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // Gives fewer than count bytes, possibly none, when the input runs short.
    QByteArray bytes(size_t count)
    {
        count = std::min(count, size);
        QByteArray out(reinterpret_cast<const char*>(data), qsizetype(count));
        data += count;
        size -= count;
        return out;
    }
};

// A kind of name the history gives meaning to, or any other.
QByteArray nameOf(Reader& in, const Fixture& fixture, const QByteArray& content)
{
    // Cases 0 to 7 give names with meaning; case 8 gives random bytes.
    switch (in.byte() % 9) {
    case 0:
        return fixture.key;
    case 1:
        return fixture.key + '~' + fixture.pathHash;
    case 2:
        return "path-" + fixture.pathHash;
    case 3:
        return ".hidden";
    case 4:
        return "sheet";
    case 5: {
        // Steps back from now in units of 3 hours and of 1 minute, up to 765 hours plus 255
        // minutes. For example, bytes 8 and 0 give now minus 24 hours. When the third byte is a
        // multiple of 16, the size in the name is one more than the content, so the name lies.
        const qint64 msecs = now.toMSecsSinceEpoch() - qint64(in.byte()) * 3 * 3600 * 1000 -
                             qint64(in.byte()) * 60 * 1000;
        const qint64 size = content.size() + (in.byte() % 16 == 0 ? 1 : 0);
        return QByteArray::number(msecs) + '-' + QByteArray::number(size) + ".version";
    }
    case 6:
        return ".history-" + QByteArray::number(in.byte()) + ".tmp";
    case 7:
        // One byte is shifted into the top eight bits of a 64-bit count, giving times far past any
        // real clock.
        return QByteArray::number(quint64(in.byte()) << 56 | in.byte()) + '-' +
               QByteArray::number(content.size()) + ".version";
    default: {
        // One to twelve raw bytes. '/' and NUL cannot appear in a file name, so they become '_'.
        // An empty name, which happens once the input has run out, and "." or ".." become "x".
        QByteArray name = in.bytes(1 + in.byte() % 12);
        name.replace('/', '_').replace('\0', '_');
        return name.isEmpty() || name == "." || name == ".." ? QByteArray("x") : name;
    }
    }
}

QByteArray contentOf(Reader& in, const Fixture& fixture)
{
    // Up to 95 bytes of content.
    const QByteArray bytes = in.bytes(in.byte() % 96);
    switch (in.byte() % 5) {
    case 0:
        // If encrypt gives nothing, the plain bytes are used instead.
        return fixture.cipher.encrypt(QString::fromUtf8(bytes)).value_or(bytes);
    case 1:
        return fixture.otherCipher.encrypt(QString::fromUtf8(bytes)).value_or(bytes);
    case 2:
        // The sheet's own path as content.
        return local(fixture.url);
    default:
        return bytes;
    }
}

// Each step reads an op byte, then content, then a name. Bit 7 of op puts the entry at the root;
// otherwise it goes in the newest folder made. So nesting deepens only when a mkdir succeeds.
void build(Reader& in, const Fixture& fixture)
{
    ::mkdir(fixture.root.constData(), 0700);
    QByteArray current = fixture.root;
    // At most 40 steps, which bounds the work done for one input.
    for (int steps = 0; in.size > 0 && steps < 40; ++steps) {
        const uint8_t op = in.byte();
        const QByteArray where = op & 0x80 ? fixture.root : current;
        // Content is read before the name, so the version names in nameOf can state its size.
        const QByteArray content = contentOf(in, fixture);
        const QByteArray path = where + '/' + nameOf(in, fixture, content);
        switch (op % 6) {
        case 0:
            if (::mkdir(path.constData(), 0700) == 0)
                current = path;
            break;
        case 1:
        case 2:
            writeFile(path, content);
            break;
        case 3: {
            // A temporary file a crash left behind a long time ago.
            writeFile(path, content);
            // Leaves the access time alone and sets the modification time seven days before now.
            const timespec old[2] = {{0, UTIME_OMIT}, {now.toSecsSinceEpoch() - 7 * 86400, 0}};
            ::utimensat(AT_FDCWD, path.constData(), old, AT_SYMLINK_NOFOLLOW);
            break;
        }
        case 4: {
            static const char* const targets[] = {"folder", "file", "pipe",
                                                  "1700000000000-4.version", "gone"};
            // "gone" does not exist under outside, so that choice leaves a dangling link.
            const QByteArray target = fixture.outside + '/' + targets[in.byte() % 5];
            (void)::symlink(target.constData(), path.constData());
            break;
        }
        case 5:
            ::mkfifo(path.constData(), 0600);
            break;
        }
    }
}

// The comparison covers both fields, so a tree comparison catches changed bytes and retargeted
// links as well as changed kinds.
struct Entry {
    mode_t type = 0;
    QByteArray content; // a file's bytes or a link's target
    bool operator==(const Entry&) const = default;
};
// Every path under a folder (links not followed) with what it holds.
using Tree = std::map<QByteArray, Entry>;

// nftw takes a plain function pointer, so the lambda cannot capture anything. The static walked
// and base pass the tree and the prefix to it, which makes the function non-reentrant.
Tree treeOf(const QByteArray& folder)
{
    static Tree* walked;
    static QByteArray base;
    Tree tree;
    walked = &tree;
    base = folder;
    ::nftw(
        folder.constData(),
        [](const char* name, const struct stat* info, int, FTW*) {
            // Only the kind bits are kept; permission changes go unnoticed.
            Entry entry{info->st_mode & S_IFMT, {}};
            if (S_ISREG(info->st_mode)) {
                // By its bytes: a name need not be valid in any encoding.
                const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                entry.content.resize(qsizetype(info->st_size));
                // The whole file is read by its stat size. A failed open or a short read records
                // the content "unreadable".
                if (fd < 0 || ::read(fd, entry.content.data(), size_t(info->st_size)) !=
                                  ssize_t(info->st_size))
                    entry.content = "unreadable";
                if (fd >= 0)
                    ::close(fd);
            } else if (S_ISLNK(info->st_mode)) {
                entry.content.resize(4096);
                // readlink writes no terminator, and -1 on failure is clamped to an empty target.
                entry.content.resize(
                    std::max<ssize_t>(0, ::readlink(name, entry.content.data(), 4096)));
            }
            (*walked)[QByteArray(name).sliced(base.size())] = entry;
            return 0;
        },
        16, FTW_PHYS);
    return tree;
}

struct VersionFile {
    qint64 msecs = 0;
    qint64 size = 0;
};

// A version the history may let go: "<digits>-<digits>.version" in a folder of its own with the
// size its name says, plain or sealed with the store's key.
std::optional<VersionFile> versionFile(const QByteArray& path, const Entry& entry,
                                       const SheetCipher* cipher)
{
    // A relative path "/dir/name" splits into "", dir and name. Exactly three parts means the
    // entry sits directly in one folder, and a folder starting with '.' does not count.
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() != 3 || parts[1].startsWith('.') || !S_ISREG(entry.type))
        return std::nullopt;
    const QByteArray& name = parts[2];
    const qsizetype dash = name.indexOf('-');
    if (!name.endsWith(".version") || dash <= 0)
        return std::nullopt;
    const QByteArray msecs = name.first(dash);
    // chopped(8) strips ".version". For example, "1700000000000-4.version" gives "1700000000000"
    // and "4".
    const QByteArray size = name.sliced(dash + 1).chopped(8);
    const auto digits = [](const QByteArray& part) {
        // With at most 18 digits, toLongLong cannot overflow.
        return !part.isEmpty() && part.size() <= 18 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(msecs) || !digits(size) || size.toLongLong() != entry.content.size())
        return std::nullopt;
    // Sealed content counts only if it carries the store's key ID. With no cipher (encryption off
    // or locked), no sealed file counts.
    if (SheetCipher::isEncrypted(entry.content) &&
        (!cipher || SheetCipher::keyIDOf(entry.content) != cipher->keyID()))
        return std::nullopt;
    return VersionFile{msecs.toLongLong(), size.toLongLong()};
}

// What the history wrote or may remove: its versions, its temporary files, a folder's "sheet".
bool mayGo(const QByteArray& path, const Entry& entry, const SheetCipher* cipher)
{
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() != 3 || parts[1].startsWith('.'))
        return false;
    if (parts[2] == "sheet" || (parts[2].startsWith(".history-") && parts[2].endsWith(".tmp")))
        return true;
    return versionFile(path, entry, cipher).has_value();
}

QByteArray nameAndEntry(const QByteArray& path, const Entry& entry)
{
    // Built from the last name component only, so an entry that ends up in another folder with the
    // same name, kind and content still matches.
    return path.sliced(path.lastIndexOf('/') + 1) + '\0' + QByteArray::number(entry.type) + '\0' +
           entry.content;
}

// Each listed version must be newest first and lie under the root. It must exist in a real folder
// as a version file whose name agrees with its time, size and sealing. A plain version must read
// back; a sealed one may fail only as damaged.
void checkListing(const HistoryStore& history, const Fixture& fixture, const SheetCipher* cipher)
{
    const QList<HistoryVersion> versions = history.versions(fixture.url);
    const QString prefix = QString::fromLocal8Bit(fixture.root) + u'/';
    // The tree is walked only when there is something to look up.
    const Tree tree = versions.isEmpty() ? Tree() : treeOf(fixture.root);
    for (qsizetype i = 0; i < versions.size(); ++i) {
        const HistoryVersion& version = versions[i];
        FUZZ_CHECK(i == 0 || versions[i - 1].time >= version.time);
        FUZZ_CHECK(version.path.startsWith(prefix));
        // The sliced bytes keep the leading '/', matching treeOf's keys.
        const QByteArray relative = FilePath::toBytes(version.path).sliced(fixture.root.size());
        const auto found = tree.find(relative);
        FUZZ_CHECK(found != tree.end());
        struct stat folder {};
        // lstat, so a link to a folder does not pass as the folder.
        FUZZ_CHECK(::lstat(FilePath::toBytes(version.path.section(u'/', 0, -2)).constData(),
                           &folder) == 0 &&
                   S_ISDIR(folder.st_mode));
        const std::optional<VersionFile> file = versionFile(relative, found->second, cipher);
        FUZZ_CHECK(file.has_value());
        FUZZ_CHECK(version.time.toMSecsSinceEpoch() == file->msecs);
        FUZZ_CHECK(version.sealed == SheetCipher::isEncrypted(found->second.content));
        // For a sealed version, the listed size is the file size less the cipher's minimum length.
        FUZZ_CHECK(version.size == file->size - (version.sealed ? SheetCipher::minimumLength : 0));
        const Result<QString, HistoryError> text = history.read(version);
        if (!version.sealed)
            FUZZ_CHECK(text.has_value());
        else if (!text)
            FUZZ_CHECK(text.error().kind == HistoryError::Kind::damaged);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fixture is built once per process; each input rebuilds only the history folder.
    static const Fixture fixture;
    Reader in{data, size};
    // One settings byte drives three choices: its value mod 3 picks the encryption, bits 2–3
    // switch the budget off when zero, and the value above bit 4 mod 6 picks the moment. For
    // example, 21 gives encryption on, a budget from the next byte, and moment 1.
    const uint8_t settings = in.byte();
    const SheetEncryption encryption = settings % 3 == 0   ? SheetEncryption::on(fixture.cipher)
                                       : settings % 3 == 1 ? SheetEncryption::off()
                                                           : SheetEncryption::locked();
    const SheetCipher* cipher = encryption.cipher();
    // A budget of up to 255 × 8 = 2040 bytes, or 0.
    const qint64 budget = (settings >> 2) % 4 == 0 ? 0 : qint64(in.byte()) * 8;
    const auto moment = HistoryStore::Moment((settings >> 4) % 6);
    const QString text = QString::fromUtf8(in.bytes(in.byte() % 32));

    // Removes what the previous input left in the history folder.
    FuzzFolder::removeTree(QString::fromLocal8Bit(fixture.root));
    build(in, fixture);
    // Snapshots taken before the store exists, to compare against at the end.
    const Tree outsideBefore = treeOf(fixture.outside);
    const Tree before = treeOf(fixture.root);

    HistoryStore history(QString::fromLocal8Bit(fixture.root), QTimeZone::utc(), encryption,
                         budget);
    checkListing(history, fixture, cipher);
    const auto kept = history.keep(fixture.url, text, now, moment);
    // With no budget or with locked encryption, keep must refuse with the matching error kind.
    if (budget <= 0 || encryption.isLocked()) {
        FUZZ_CHECK(!kept && kept.error().kind == (budget <= 0 ? HistoryError::Kind::off
                                                              : HistoryError::Kind::locked));
    } else if (kept && *kept) {
        const HistoryVersion& version = **kept;
        FUZZ_CHECK(version.path.startsWith(QString::fromLocal8Bit(fixture.root) + u'/'));
        struct stat info {};
        // The version is read back only if it is still on disk when checked.
        if (::lstat(FilePath::toBytes(version.path).constData(), &info) == 0)
            FUZZ_CHECK(history.read(version).value_or(QString()) == text);
    } else if (kept) {
        // Keep may succeed without writing a version only for empty text or for these two moments.
        FUZZ_CHECK(text.isEmpty() || moment == HistoryStore::Moment::save ||
                   moment == HistoryStore::Moment::theirsChanged);
    }
    checkListing(history, fixture, cipher);
    (void)history.thin(now);
    checkListing(history, fixture, cipher);

    // Nothing outside changed, and what the history did not write is all still there.
    FUZZ_CHECK(treeOf(fixture.outside) == outsideBefore);
    const Tree after = treeOf(fixture.root);
    QList<QByteArray> left;
    for (const auto& [path, entry] : after)
        left.append(nameAndEntry(path, entry));
    // Sorted so that binary_search below can find each entry.
    std::sort(left.begin(), left.end());
    for (const auto& [path, entry] : before) {
        if (S_ISDIR(entry.type) || mayGo(path, entry, cipher))
            continue;
        FUZZ_CHECK(std::binary_search(left.begin(), left.end(), nameAndEntry(path, entry)));
    }
    // What is left of the versions fits the budget and the age rule, which spares each sheet's
    // newest version.
    qint64 total = 0;
    QHash<QByteArray, qint64> newest;
    for (const auto& [path, entry] : after) {
        if (const std::optional<VersionFile> file = versionFile(path, entry, cipher)) {
            // The key is the version's folder, so the newest time is tracked per folder.
            qint64& latest = newest[path.left(path.lastIndexOf('/'))];
            latest = std::max(latest, file->msecs);
        }
    }
    for (const auto& [path, entry] : after) {
        if (const std::optional<VersionFile> file = versionFile(path, entry, cipher)) {
            total += file->size;
            // Each remaining version must be within dailyFor of now, or be the newest in its
            // folder.
            FUZZ_CHECK(now.toMSecsSinceEpoch() - file->msecs <= HistoryThinning::dailyFor ||
                       file->msecs == newest.value(path.left(path.lastIndexOf('/'))));
        }
    }
    // The budget applies to the total over all folders.
    FUZZ_CHECK(budget <= 0 || total <= budget);
    return 0;
}

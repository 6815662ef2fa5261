#include "FuzzFolder.h"
#include "FuzzInput.h"

#include "QuendrilPad/updates/UpdateArchive.h"

#include <QDir>
#include <QFile>

#include <climits>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr UpdateArchive::Limits limits{64 * 1024, 64};

// Names in `folder`, without "." and "..".
QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    return names;
}

struct Tree {
    qint64 bytes = 0;
    qint64 nonFolders = 0;
    QList<QByteArray> links; // relative to the destination
};

void walk(const QByteArray& root, const QByteArray& relative, Tree& tree)
{
    const QByteArray folder = relative.isEmpty() ? root : QByteArray(root + '/' + relative);
    for (const QByteArray& name : namesIn(folder)) {
        const QByteArray path = relative.isEmpty() ? name : QByteArray(relative + '/' + name);
        struct stat info {};
        FUZZ_CHECK(::lstat(QByteArray(root + '/' + path).constData(), &info) == 0);
        if (S_ISDIR(info.st_mode)) {
            walk(root, path, tree);
            continue;
        }
        // Only files, folders and links are ever made.
        FUZZ_CHECK(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
        ++tree.nonFolders;
        if (S_ISREG(info.st_mode))
            tree.bytes += info.st_size;
        else
            tree.links.append(path);
    }
}

// Follows `pieces` from `place` (both relative to the root) as the kernel would, through the
// links on disk: false when the path climbs above the root or a link is absolute. A piece that
// does not exist ends the walk on disk; a ".." after it is taken lexically.
bool staysInside(const QByteArray& root, QList<QByteArray> place, QList<QByteArray> pieces)
{
    int links = 0;
    bool missing = false;
    while (!pieces.isEmpty()) {
        const QByteArray piece = pieces.takeFirst();
        if (piece.isEmpty() || piece == ".")
            continue;
        if (piece == "..") {
            if (place.isEmpty())
                return false;
            place.removeLast();
            continue;
        }
        place.append(piece);
        if (missing)
            continue;
        const QByteArray path = root + '/' + place.join('/');
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0) {
            missing = true;
            continue;
        }
        if (!S_ISLNK(info.st_mode))
            continue;
        // A loop of links inside the root leads nowhere else.
        if (++links > 100)
            return true;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        FUZZ_CHECK(length > 0);
        if (target[0] == '/')
            return false;
        place.removeLast();
        pieces = QByteArray(target, length).split('/') + pieces;
    }
    return true;
}

struct Fixture {
    FuzzFolder folder;
    QByteArray root = QFile::encodeName(folder.path());
    QByteArray zip = root + "/update.zip";
    // Two folders between the root and the destination, so that a climb lands somewhere seen.
    QByteArray destination = root + "/a/b/destination";
};

} // namespace

// An update archive unpacked into a throwaway folder: whatever the bytes, nothing is written
// outside the destination, no link on disk leads out of it, nothing but files, folders and
// links is made, and the bounds on bytes and entries hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Fixture fixture;
    FuzzFolder::removeTree(QFile::decodeName(fixture.root + "/a"));
    FUZZ_CHECK(QDir().mkpath(QFile::decodeName(fixture.destination)));
    QFile zip(QFile::decodeName(fixture.zip));
    FUZZ_CHECK(zip.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(zip.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    zip.close();

    const auto extracted =
        UpdateArchive::extract(zip.fileName(), QFile::decodeName(fixture.destination), limits);
    if (!extracted)
        (void)extracted.error().text();

    FUZZ_CHECK(namesIn(fixture.root).size() == 2);
    FUZZ_CHECK(namesIn(fixture.root + "/a") == QList<QByteArray>{"b"});
    FUZZ_CHECK(namesIn(fixture.root + "/a/b") == QList<QByteArray>{"destination"});
    Tree tree;
    walk(fixture.destination, {}, tree);
    FUZZ_CHECK(tree.bytes <= limits.maxBytes);
    FUZZ_CHECK(tree.nonFolders <= limits.maxEntries);
    for (const QByteArray& link : tree.links) {
        QList<QByteArray> place = link.split('/');
        place.removeLast();
        char target[PATH_MAX];
        const ssize_t length = ::readlink(QByteArray(fixture.destination + '/' + link).constData(),
                                          target, sizeof target);
        FUZZ_CHECK(length > 0);
        FUZZ_CHECK(target[0] != '/' &&
                   staysInside(fixture.destination, place, QByteArray(target, length).split('/')));
    }
    return 0;
}

/*
 * Moves a file into the freedesktop.org Trash. The trash folder is chosen by comparing the file's
 * device with that of the data home, and private files/ and info/ folders are made inside it. The
 * .trashinfo text is written to a temporary file in info/ and then committed under a candidate
 * name before the file itself is renamed into files/ under the same name. A name already taken at
 * either step moves on to the next counter. Every failure comes back as the errno of the step that
 * failed.
 */
#include "QuendrilCore/sheets/Trash.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"

#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

struct Place {
    QByteArray trash;  // the folder holding files/ and info/
    QByteArray topdir; // empty for the home Trash, whose Path= is absolute
};

// Makes the folder with mode 0700, or accepts an existing entry only if lstat shows it is itself a
// directory, not a link to one. On false, callers read errno.
bool makePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    struct stat info {};
    return errno == EEXIST && ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// XDG_DATA_HOME counts only when it is absolute; an unset or relative value falls back to
// $HOME/.local/share.
QByteArray dataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return xdg;
    return QByteArray(qgetenv("HOME") + "/.local/share");
}

// The mount point of the volume holding `path`: the last parent on the same device.
QByteArray topDirectory(const QByteArray& path, dev_t device)
{
    QByteArray current = FileSystem::split(path).folder;
    // Climbs while the parent is on the same device, stopping also when stat fails. For
    // /mnt/usb/notes/a.txt on a volume mounted at /mnt/usb: current starts at /mnt/usb/notes, its
    // parent /mnt/usb matches, then /mnt differs, so /mnt/usb is returned.
    while (current != "/") {
        const QByteArray parent = FileSystem::split(current).folder;
        struct stat info {};
        if (::stat(parent.constData(), &info) != 0 || info.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

Result<Place, int> placeFor(const QByteArray& path, dev_t device)
{
    const QByteArray home = dataHome();
    if (const Result<void, int> made = FileSystem::makePath(home); !made)
        return unexpected(made.error());
    struct stat homeInfo {};
    // On the data home's device, the home Trash is used, and its Path= stays absolute.
    if (::stat(home.constData(), &homeInfo) == 0 && homeInfo.st_dev == device) {
        const QByteArray trash = home + "/Trash";
        if (!makePrivateFolder(trash))
            return unexpected(errno);
        return Place{trash, {}};
    }
    const QByteArray top = topDirectory(path, device);
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    // With the root as topdir, the prefix is empty so the paths do not begin with "//".
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    struct stat shared {};
    const QByteArray admin = prefix + "/.Trash";
    // The administrator's .Trash is used only when it is a real directory with the sticky bit set.
    // If the uid folder cannot be made in it, the code falls through to .Trash-uid.
    if (::lstat(admin.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const QByteArray mine = admin + '/' + uid;
        if (makePrivateFolder(mine))
            return Place{mine, top};
    }
    const QByteArray own = prefix + "/.Trash-" + uid;
    if (!makePrivateFolder(own))
        return unexpected(errno);
    struct stat ownInfo {};
    // A .Trash-uid that belongs to another user is refused with EACCES.
    if (::lstat(own.constData(), &ownInfo) != 0 || ownInfo.st_uid != ::getuid())
        return unexpected(EACCES);
    return Place{own, top};
}

// Counter 1 keeps the name; later counters go before the last dot. With counter 3, "notes.txt"
// becomes "notes.3.txt", and "README" or ".bashrc" (dot at 0) gets ".3" appended.
QByteArray candidateName(const QByteArray& name, int counter)
{
    if (counter == 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray number = '.' + QByteArray::number(counter);
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

// The info file's text under a temporary name in `infos`, flushed.
Result<AtomicFile, int> writeInfo(const QByteArray& infos, const QByteArray& content)
{
    Result<AtomicFile, int> info =
        AtomicFile::create(AT_FDCWD, QByteArray(infos + "/.quendril-"), 0600);
    if (!info)
        return info;
    if (const Result<void, int> written = info->write(content); !written)
        return unexpected(written.error());
    if (const Result<void, int> finished = info->finish(); !finished)
        return unexpected(finished.error());
    return info;
}

QByteArray absolute(const QString& path)
{
    return FilePath::toBytes(QDir::cleanPath(QDir(path).absolutePath()));
}

// Moves the file at the absolute `source` into the Trash as `name`, recording `name` in the
// file's folder as where it came from.
Result<QString, int> moveAs(const QByteArray& source, const QByteArray& name)
{
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0)
        return unexpected(errno);
    const Result<Place, int> place = placeFor(source, info.st_dev);
    if (!place)
        return unexpected(place.error());
    const QByteArray files = place->trash + "/files";
    const QByteArray infos = place->trash + "/info";
    if (!makePrivateFolder(files) || !makePrivateFolder(infos))
        return unexpected(errno);

    const QByteArray folder = FileSystem::split(source).folder;
    // For a topdir trash, the topdir is cut off so Path= is relative: /mnt/usb/notes/a.txt is
    // recorded as notes/a.txt.
    QByteArray recorded = (folder == "/" ? QByteArray() : folder) + '/' + name;
    if (!place->topdir.isEmpty() && place->topdir != "/" &&
        recorded.startsWith(QByteArray(place->topdir + '/')))
        recorded = recorded.mid(place->topdir.size() + 1);
    // The path is percent-encoded with slashes kept; DeletionDate is local time with no zone.
    const QByteArray content =
        "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(u"yyyy-MM-ddTHH:mm:ss").toLatin1() + "\n";
    // A written info file, kept across names that are taken.
    std::optional<AtomicFile> pending;
    // After 99999 taken names the move gives up with EEXIST.
    for (int counter = 1; counter < 100000; ++counter) {
        // A fresh info file is written only after the previous one was committed, since a name
        // clash keeps the same pending file.
        if (!pending) {
            Result<AtomicFile, int> written = writeInfo(infos, content);
            if (!written)
                return unexpected(written.error());
            pending.emplace(std::move(*written));
        }
        const QByteArray candidate = candidateName(name, counter);
        const QByteArray infoPath = infos + '/' + candidate + ".trashinfo";
        // The info file claims the name; only then does the file move.
        if (const Result<void, int> claimed = pending->commitNew(infoPath.constData()); !claimed) {
            if (claimed.error() == EEXIST)
                continue;
            return unexpected(claimed.error()); // rolled back
        }
        pending.reset();
        const QByteArray target = files + '/' + candidate;
        const Result<void, int> moved =
            FileSystem::renameNoReplace(AT_FDCWD, source.constData(), AT_FDCWD, target.constData());
        if (moved)
            return FilePath::fromBytes(target);
        ::unlink(infoPath.constData());
        if (moved.error() != EEXIST)
            return unexpected(moved.error());
    }
    // Removes the temporary info file left uncommitted after all names were tried.
    if (pending)
        pending->rollback();
    return unexpected(EEXIST);
}

} // namespace

namespace Trash {

Result<QString, int> moveToTrash(const QString& path)
{
    const QByteArray source = absolute(path);
    // The item keeps the file's own last path component as its name.
    return moveAs(source, FileSystem::split(source).name);
}

Result<QString, int> moveToTrash(const QString& path, const QString& name)
{
    return moveAs(absolute(path), FilePath::toBytes(name));
}

} // namespace Trash

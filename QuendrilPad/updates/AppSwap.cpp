/*
 * Replaces a running application folder with a staged update, along with the file helpers this
 * needs. install moves the staged folder beside the running one under nextURL's hidden name and
 * checks its identifier and signature again. It then flushes the folder to disk, exchanges the two
 * folders with one renameat2 and moves the old one to previousURL. moveItem renames without
 * replacing and falls back to copyTree and removeItem across file systems. place, bundleInfo and
 * relaunchArguments say where an update may go, what a bundle claims to be and how to restart
 * after this process exits.
 */
#include "QuendrilPad/updates/AppSwap.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/DirectoryLister.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/updates/AppFolder.h"
#include "QuendrilCore/updates/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString systemText(int code)
{
    return QString::fromLocal8Bit(::strerror(code));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Copies a regular file with `mode`; the copy appears whole or not at all and never replaces
// anything. errno says why it failed.
bool copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    // O_NOFOLLOW refuses a source that is itself a link; copyTree recreates links on its own path,
    // so only regular files should arrive here.
    const FileDescriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.isValid())
        return false;
    // The temporary file is made in the target's folder with mode 0600; the copied mode is applied
    // only after all the content is written.
    Result<AtomicFile, int> out = AtomicFile::create(
        AT_FDCWD, QByteArray(FileSystem::split(to).folder + "/.quendril-"), 0600);
    if (!out) {
        errno = out.error();
        return false;
    }
    const auto fail = [&](int error) {
        out->rollback();
        errno = error;
        return false;
    };
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        // An interrupted read is retried; any other error rolls the temporary file back and leaves
        // its errno.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(errno);
        if (count == 0)
            break;
        if (const Result<void, int> written = out->write(QByteArrayView(buffer, count)); !written)
            return fail(written.error());
    }
    // Keeps the permission, setuid, setgid and sticky bits of st_mode and drops its file-type
    // bits.
    if (::fchmod(out->fd(), mode & 07777) != 0)
        return fail(errno);
    Result<void, int> copied = out->finish();
    if (copied)
        copied = out->commitNew(to.constData());
    if (!copied)
        return fail(copied.error());
    return true;
}

// Copies a tree keeping the modes, for moves across file systems; errno says why it stopped.
// Each item is made exclusively, so a name already taken fails with EEXIST and what is there
// stays; a failed copy removes the folders it made.
bool copyTree(const QByteArray& from, const QByteArray& to)
{
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0)
        return false;
    if (S_ISREG(info.st_mode))
        return copyFile(from, to, info.st_mode);
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(from.constData(), target, sizeof target - 1);
        if (length < 0)
            return false;
        target[length] = '\0';
        return ::symlink(target, to.constData()) == 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // The folder starts at 0700 so it can be filled whatever the source's mode; the source's mode
    // is applied after the last entry, so a 0555 folder is filled first and made read-only last.
    if (::mkdir(to.constData(), 0700) != 0)
        return false;
    const auto fail = [&](int error) {
        // Removes this level's folder with whatever was already copied into it, then passes on the
        // error that stopped the copy.
        AppSwap::removeItem(QFile::decodeName(to));
        errno = error;
        return false;
    };
    const Result<std::vector<QByteArray>, int> names = DirectoryLister::names(from);
    if (!names)
        return fail(names.error());
    for (const QByteArray& name : *names) {
        if (!copyTree(QByteArray(from + '/' + name), QByteArray(to + '/' + name)))
            return fail(errno);
    }
    if (::chmod(to.constData(), info.st_mode & 07777) != 0)
        return fail(errno);
    return true;
}

// Flushes the file system that holds `path`; 0 or the errno.
int syncFileSystemOf(const QString& path)
{
    const FileDescriptor folder(
        ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return errno;
    return ::syncfs(folder.get()) == 0 ? 0 : errno;
}

} // namespace

namespace AppSwap {

QString SwapError::text() const
{
    switch (kind) {
    case moveStaged:
        return QString(u"could not move the new app next to the old one: " + detail);
    case swap:
        return QString(u"could not swap the apps: " + detail);
    case recheck:
        return QStringLiteral("the new app was not whole or not valid after the move");
    case flush:
        return QString(u"could not write the new app to disk: " + detail);
    }
    return QStringLiteral("could not swap the apps");
}

UpdatePlace place(const QString& appURL, const QString& updatesFolder)
{
    // Measures whether the volume is read-only, whether the app lies inside the updates folder,
    // and whether the app and its parent are writable; UpdatePlace::check decides from these.
    struct statvfs volume {};
    const bool readOnly =
        ::statvfs(native(appURL).constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    // Either path may be reached through links; a folder that does not exist holds nothing.
    const QString app = QFileInfo(appURL).canonicalFilePath();
    const QString updates = QFileInfo(updatesFolder).canonicalFilePath();
    // The trailing slash keeps a sibling such as "/u/upd2" from counting as inside "/u/upd"; an
    // empty canonical path means that item is missing.
    const bool inside =
        !app.isEmpty() && !updates.isEmpty() && (app == updates || app.startsWith(updates + u'/'));
    const QString parent = QFileInfo(appURL).absolutePath();
    const bool writable = ::access(native(parent).constData(), W_OK) == 0 &&
                          ::access(native(appURL).constData(), W_OK) == 0;
    return UpdatePlace::check(appURL, readOnly, inside, writable);
}

QString nextURL(const QString& runningURL)
{
    const QFileInfo running(runningURL);
    // "/opt/Quendril Pad.app" gives "/opt/.Quendril Pad.update.app": hidden, and in the same
    // folder as the running app, which the exchange needs.
    return running.absolutePath() + u"/." + running.completeBaseName() + u".update.app";
}

std::optional<BundleInfo> bundleInfo(const QString& bundleURL)
{
    const std::optional<QVariant> plist =
        PropertyList::read(bundleURL + u'/' + QLatin1StringView(AppFolder::infoPlist));
    // A top level that is not a dictionary, or an identifier or build that is missing, is not
    // text, or is not a decimal integer, makes the bundle unreadable.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap info = plist->toMap();
    const auto text = [&info](const char* key) -> std::optional<QString> {
        const QVariant value = info.value(QLatin1StringView(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const std::optional<QString> identifier = text("CFBundleIdentifier");
    const std::optional<QString> buildText = text("CFBundleVersion");
    const std::optional<qint64> build =
        buildText ? PropertyList::decimalInteger(*buildText) : std::nullopt;
    if (!identifier || !build)
        return std::nullopt;
    // With no short version, build 412 shows as "412"; the minimum system version stays optional.
    return BundleInfo{*identifier, *build,
                      text("CFBundleShortVersionString").value_or(QString::number(*build)),
                      text("LSMinimumSystemVersion")};
}

Result<void, CodeResources::Error> validateSignature(const QString& bundleURL,
                                                     QByteArrayView publicKey)
{
    return CodeResources::validate(bundleURL, publicKey);
}

Result<void, SwapError> install(const QString& stagedURL, const QString& runningURL,
                                const QString& previousURL, QByteArrayView publicKey)
{
    const QString next = nextURL(runningURL);
    // Clears what an earlier attempt left behind, since moveItem never replaces an existing item.
    removeItem(next);

    if (auto moved = moveItem(stagedURL, next); !moved) {
        removeItem(next);
        return unexpected(SwapError{SwapError::moveStaged, moved.error()});
    }

    const std::optional<BundleInfo> nextInfo = bundleInfo(next);
    const std::optional<BundleInfo> runningInfo = bundleInfo(runningURL);
    // The moved copy is read again, not the staged one, so the folder swapped in is the one
    // checked: it must carry the running app's identifier and a signature valid for publicKey.
    if (!nextInfo || !runningInfo || nextInfo->bundleID != runningInfo->bundleID ||
        !validateSignature(next, publicKey)) {
        removeItem(next);
        return unexpected(SwapError{SwapError::recheck, {}});
    }

    // Unpacked files may still live only in the page cache; exchanged before they reach the
    // disk, a power cut could leave an application of empty files in place of a whole one.
    if (const int error = syncFileSystemOf(next); error != 0) {
        removeItem(next);
        return unexpected(SwapError{SwapError::flush, systemText(error)});
    }

    // One rename exchanges the two folders, so no moment exists without an application there.
    if (::renameat2(AT_FDCWD, native(next).constData(), AT_FDCWD, native(runningURL).constData(),
                    RENAME_EXCHANGE) != 0) {
        // The message is taken before removeItem, whose calls may change errno.
        const QString text = systemText(errno);
        removeItem(next);
        return unexpected(SwapError{SwapError::swap, text});
    }
    // Makes the exchange itself last; either folder is whole, so a failure here changes nothing.
    syncFileSystemOf(QFileInfo(runningURL).absolutePath());

    // `next` now holds the old folder; keeping it is a courtesy, not part of the installation.
    removeItem(previousURL);
    // The folder for previousURL may not exist yet; if the old app cannot be moved there, it is
    // deleted rather than left under the hidden name.
    QDir().mkpath(QFileInfo(previousURL).absolutePath());
    if (!moveItem(next, previousURL))
        removeItem(next);
    return {};
}

QStringList relaunchArguments(qint64 pid, const QString& appURL)
{
    // The shell polls the pid with kill -0 every 0.2 seconds and then execs the app's executable;
    // the pid and folder arrive as $0 and $1 rather than inside the script text, so quotes or
    // spaces in the folder need no escaping.
    const QString script =
        QString(u"while kill -0 \"$0\" 2>/dev/null; do sleep 0.2; done; exec \"$1/" +
                QLatin1StringView(AppFolder::executable) + u'"');
    return {QStringLiteral("-c"), script, QString::number(pid), appURL};
}

void relaunchAfterExit(const QString& appURL)
{
    // Detached, so the waiting shell outlives this process and starts the app once this one has
    // exited.
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            relaunchArguments(QCoreApplication::applicationPid(), appURL));
}

Result<void, QString> moveItem(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    const Result<void, int> renamed =
        FileSystem::renameNoReplace(AT_FDCWD, source.constData(), AT_FDCWD, target.constData());
    // A rename that would replace something fails; only EXDEV, a move across file systems, falls
    // back to copying.
    if (renamed)
        return {};
    if (renamed.error() != EXDEV)
        return unexpected(systemText(renamed.error()));
    if (!copyTree(source, target))
        return unexpected(systemText(errno));
    // The source goes only after the whole copy succeeded.
    removeItem(from);
    return {};
}

void removeItem(const QString& path)
{
    const QFileInfo info(path);
    // A link is removed as a link even when it points at a folder, so nothing it points to is
    // touched.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        QFile::remove(path);
        return;
    }
    if (!info.exists())
        return;
    // Read-only folders inside an unpacked update would otherwise keep their contents.
    const QByteArray root = native(path);
    // Walks the tree depth first with lstat, without following links, and adds owner rwx to each
    // folder so its entries can be listed and deleted; removeRecursively then does the deleting.
    QList<QByteArray> pending{root};
    while (!pending.isEmpty()) {
        const QByteArray folder = pending.takeLast();
        struct stat folderInfo {};
        if (::lstat(folder.constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
            continue;
        ::chmod(folder.constData(), (folderInfo.st_mode & 07777) | S_IRWXU);
        if (Result<DirectoryLister, int> lister = DirectoryLister::open(folder)) {
            while (const std::optional<DirectoryLister::Entry> entry = lister->next())
                pending.append(QByteArray(folder + '/' + entry->name));
        }
    }
    QDir(path).removeRecursively();
}

} // namespace AppSwap

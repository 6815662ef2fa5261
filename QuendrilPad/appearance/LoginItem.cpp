/*
 * Decides whether the running program is an installed copy and, if it is, writes or removes an XDG
 * autostart entry that starts it at login. isInstalledCopy compares the resolved executable path
 * with the folders in Places. Temporary, download and build folders rule a copy out before /usr,
 * /opt and ~/Applications can rule it in. entry builds the file text through execLine, and status
 * parses the file back and compares its Exec value with that same execLine output, so a written
 * entry reads back as enabled. set checks the copy is installed, reads the status, then writes or
 * removes; apply logs the result.
 */
#include "QuendrilPad/appearance/LoginItem.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilPad/base/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The file name of the entry: entryPath puts it under the autostart folder, and writeEntry commits
// the written file under this name there.
constexpr const char* entryName = "local.quendrilpad.desktop";

QString resolved(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so such a path falls back to an
    // absolute, cleaned path with links left unresolved.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool isUnder(const QString& path, const QString& folder)
{
    // An empty folder stands for an unset place and contains nothing.
    if (folder.isEmpty())
        return false;
    const QString base = resolved(folder);
    // The trailing slash keeps sibling names apart: folder /usr gives "/usr/", which matches
    // /usr/bin/pad but not /usrlocal/pad. The root "/" already ends in a slash and is used as it
    // is. The caller passes `path` already resolved.
    return path.startsWith(base.endsWith(u'/') ? base : QString(base + u'/'));
}

bool hasBuildMarkerAbove(const QString& path)
{
    // Walks from the executable's folder toward the root, one cdUp at a time. It stops with true
    // at the first folder holding a CMakeCache.txt, and with false at the root or when cdUp fails.
    for (QDir folder = QFileInfo(path).dir();;) {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("CMakeCache.txt"))))
            return true;
        if (folder.isRoot() || !folder.cdUp())
            return false;
    }
}

QString configHome()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config;
}

QString quoted(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c))
            needsQuotes = true;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
        if (c == u'%')
            escaped += u'%';
    }
    return needsQuotes ? QString(u'"' + escaped + u'"') : escaped;
}

// The string-value escapes, applied after the Exec quoting.
QString escapedValue(const QString& value)
{
    // This runs on the whole quoted line, so each backslash that quoted added is doubled again.
    // For example, the argument a$b becomes "a\$b" after quoting and "a\\$b" here.
    QString result;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            result += QStringLiteral("\\\\");
            break;
        case u'\n':
            result += QStringLiteral("\\n");
            break;
        case u'\t':
            result += QStringLiteral("\\t");
            break;
        case u'\r':
            result += QStringLiteral("\\r");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// Creates the autostart folder with mode 0700 if it is missing, opens it as a directory
// descriptor, and writes the entry through an AtomicFile made in that folder with mode 0644. The
// && chain stops at the first step that fails, so commit under entryName runs only after write and
// finish succeed.
bool writeEntry(const QString& executable)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(LoginItem::entryPath()).path());
    if (!FileSystem::makePath(folder, 0700))
        return false;
    const FileDescriptor directory(::open(folder.constData(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!directory.isValid())
        return false;
    Result<AtomicFile, int> file = AtomicFile::create(directory.get(), ".local.quendrilpad-", 0644);
    if (!file)
        return false;
    return file->write(LoginItem::entry(executable)) && file->finish() && file->commit(entryName);
}

} // namespace

namespace LoginItem {

Places Places::current()
{
    Places places;
    places.home = QDir::homePath();
    places.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    places.temporary = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    // TMPDIR counts only when it is an absolute path.
    if (const QString tmpdir = qEnvironmentVariable("TMPDIR"); QDir::isAbsolutePath(tmpdir))
        places.temporary << tmpdir;
#ifdef QUENDRIL_BUILD_TREE
    // This is a compile-time definition; a build without it lists no build tree and relies only on
    // the CMakeCache.txt walk.
    places.buildTrees << QStringLiteral(QUENDRIL_BUILD_TREE);
#endif
    return places;
}

bool isInstalledCopy(const QString& executable, const Places& places)
{
    const QString path = resolved(executable);
    const auto under = [&](const QStringList& folders) {
        return std::ranges::any_of(folders, [&](const QString& f) { return isUnder(path, f); });
    };
    // A download folder that resolves to the home folder is skipped. Otherwise every copy under
    // ~/Applications would count as downloaded.
    const bool downloaded =
        resolved(places.downloads) != resolved(places.home) && isUnder(path, places.downloads);
    // These exclusions are checked before the install folders so that they win. For example, a
    // copy under /opt with a CMakeCache.txt above it is not installed.
    if (under(places.temporary) || downloaded || under(places.buildTrees) ||
        hasBuildMarkerAbove(path))
        return false;
    return isUnder(path, QStringLiteral("/usr")) || isUnder(path, QStringLiteral("/opt")) ||
           (!places.home.isEmpty() && isUnder(path, places.home + u"/Applications"));
}

bool isInstalledCopy()
{
    return isInstalledCopy(QCoreApplication::applicationFilePath(), Places::current());
}

QString entryPath()
{
    return configHome() + u"/autostart/" + QLatin1StringView(entryName);
}

QString execLine(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments)
        parts << quoted(argument);
    return escapedValue(parts.join(u' '));
}

QByteArray entry(const QString& executable)
{
    return QString(u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name=Quendril Pad\n"
                   u"Comment=Plain-text sheets that save themselves\n"
                   u"Exec=" +
                   execLine({executable}) +
                   u"\n"
                   u"Icon=local.quendrilpad\n"
                   u"Terminal=false\n"
                   u"X-GNOME-Autostart-enabled=true\n")
        .toUtf8();
}

Status status(const QString& executable)
{
    const Result<QByteArray, int> bytes = FileSystem::readFile(QFile::encodeName(entryPath()));
    // A missing file gives notRegistered; any other read error gives unknown.
    if (!bytes)
        return bytes.error() == ENOENT ? Status::notRegistered : Status::unknown;
    bool inEntryGroup = false;
    bool turnedOff = false;
    QString exec;
    for (const QString& line : QString::fromUtf8(*bytes).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            // Only keys inside the [Desktop Entry] group count; any other group header ends it.
            inEntryGroup = trimmed == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (!inEntryGroup || equals < 0)
            continue;
        const QString key = trimmed.left(equals).trimmed();
        const QString value = trimmed.mid(equals + 1).trimmed();
        // Either "off" key gives requiresApproval, whatever Exec says, because turnedOff is
        // checked first after the loop. If Exec appears more than once, the last one wins.
        if ((key == u"Hidden" && value == u"true") ||
            (key == u"X-GNOME-Autostart-enabled" && value == u"false"))
            turnedOff = true;
        else if (key == u"Exec")
            exec = value;
    }
    if (turnedOff)
        return Status::requiresApproval;
    // Exec must equal this copy's execLine exactly. An entry for another path, or with different
    // quoting, is notFound.
    return exec == execLine({executable}) ? Status::enabled : Status::notFound;
}

QString statusText(Status status)
{
    switch (status) {
    case Status::notRegistered:
        return QStringLiteral("not registered");
    case Status::enabled:
        return QStringLiteral("enabled");
    case Status::requiresApproval:
        return QStringLiteral("turned off in the desktop's startup applications");
    case Status::notFound:
        return QStringLiteral("not found");
    case Status::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

bool set(bool enabled, const QString& executable, const Places& places)
{
    if (!isInstalledCopy(executable, places))
        return false;
    // Status is read first so that an entry that is already enabled is kept as it is, and a
    // disabled one is left alone.
    const Status now = status(executable);
    if (enabled) {
        // "%%" in Exec is right by the Desktop Entry rules, but GLib checks that the program
        // exists before taking the escape out, so the desktop would never start such an entry.
        if (executable.contains(u'%')) {
            Log::write(LogCategory::app, LogLevel::error,
                       u"login item: the desktop cannot start a program whose path has a %: " +
                           executable);
            return false;
        }
        if (now == Status::enabled)
            return true;
        // The user's own "off" in the desktop's settings is theirs to undo.
        if (now == Status::requiresApproval)
            return false;
        // Status is read again after writing, so true means the file on disk now parses back to
        // this copy's Exec.
        return writeEntry(executable) && status(executable) == Status::enabled;
    }
    // An entry of another copy goes too: it would start a program that is gone or not this one.
    if (now != Status::enabled && now != Status::notFound)
        return true;
    // Disabling leaves notRegistered, requiresApproval and unknown entries untouched and reports
    // success. Removal counts as done when remove succeeds or the file no longer exists anyway.
    return QFile::remove(entryPath()) || !QFileInfo::exists(entryPath());
}

bool set(bool enabled)
{
    return set(enabled, QCoreApplication::applicationFilePath(), Places::current());
}

bool apply(bool wanted)
{
    const bool ok = set(wanted);
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    // The status logged is read after set, so the line shows the state on disk rather than the
    // wanted one.
    Log::write(LogCategory::app, u"login item: wanted " + flag(wanted) + u", installed copy " +
                                     flag(isInstalledCopy()) + u", ok " + flag(ok) + u", status " +
                                     statusText(status(QCoreApplication::applicationFilePath())));
    return ok;
}

} // namespace LoginItem

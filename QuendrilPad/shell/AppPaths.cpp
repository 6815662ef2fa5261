/*
 * Works out the application-support folder, the notes folder and where the sheet key is kept,
 * using two environment variables, the settings file and the default paths. `variable` and
 * `normalised` turn these values into absolute paths. `realNotesFolders` lists the folders a test
 * run may not use. `keySource` accepts the test-run key file only when both overrides are set and
 * the notes override, with its links resolved, is not one of those folders. `keyStore` turns that
 * decision into a store, or into none.
 */
#include "QuendrilPad/shell/AppPaths.h"

#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/encryption/FileKeyStore.h"
#include "QuendrilPad/encryption/KeychainKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace AppPaths {

namespace {

// An empty value counts as unset. A relative value is resolved against the current directory, and
// trailing slashes are dropped, though a lone "/" is kept. With the current directory /home/u,
// "notes//" becomes "/home/u/notes".
std::optional<QString> variable(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return std::nullopt;
    QString path = QDir::current().absoluteFilePath(value);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int maximumLinks = 40;

// This is a lexical parent: "/a/b" gives "/a", while "/a" and "/" both give "/". So ".." never
// climbs above the root.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QString defaultAppSupport()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QString(config + u"/quendril-pad");
}

QString appSupport()
{
    return variable("QUENDRIL_APP_SUPPORT").value_or(defaultAppSupport());
}

std::optional<QString> notesFolderOverride()
{
    return variable("QUENDRIL_NOTES_FOLDER");
}

QString notesFolder(const Settings& settings)
{
    return notesFolderOverride().value_or(settings.notesFolderURL(QDir::homePath()));
}

QString normalised(const QString& folder)
{
    // Component by component, as the kernel walks a path, except that a missing component or
    // the target of a dangling link is taken literally instead of failing.
    QStringList pending = QDir::current().absoluteFilePath(folder).split(u'/', Qt::SkipEmptyParts);
    // Traced without links, "/a/b/../c" walks to "/a", then "/a/b", back to "/a" at "..", and ends
    // at "/a/c".
    QString resolved = QStringLiteral("/");
    int linksFollowed = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            resolved = parentOf(resolved);
            continue;
        }
        const QString next =
            resolved == u"/" ? QString(u'/' + part) : QString(resolved + u'/' + part);
        char target[PATH_MAX];
        const ssize_t length =
            ::readlink(QFile::encodeName(next).constData(), target, sizeof target);
        // readlink fails for a plain or missing entry, so that component is kept as written. The
        // counter grows only on a real link. After 40 links, any further links are also kept
        // literally, so a link loop cannot run forever.
        if (length <= 0 || ++linksFollowed > maximumLinks) {
            resolved = next;
            continue;
        }
        const QString text = QFile::decodeName(QByteArray(target, length));
        if (text.startsWith(u'/'))
            resolved = QStringLiteral("/");
        // `resolved` still holds the link's parent, so a relative target is read from there. If
        // /a/b links to "../c", pending becomes "..", "c" and the walk ends at "/c". An absolute
        // target restarts the walk from the root.
        pending = text.split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return resolved;
}

QStringList realNotesFolders()
{
    const QString home = QDir::homePath();
    QStringList folders{normalised(Settings{}.notesFolderURL(home))};
    const Result<QByteArray, int> bytes =
        FileSystem::readAtMost(QFile::encodeName(QString(defaultAppSupport() + u"/settings.json")),
                               Settings::maximumFileSize);
    if (bytes) {
        // The folder alone: one bad value elsewhere in the file must not make the real folder
        // look like a throwaway one.
        if (const auto folder = Settings::decodeNotesFolder(*bytes)) {
            Settings settings;
            settings.notesFolder = *folder;
            folders << normalised(settings.notesFolderURL(home));
        }
    }
    return folders;
}

KeySource keySource()
{
    const auto support = variable("QUENDRIL_APP_SUPPORT");
    const auto notes = notesFolderOverride();
    if (!support && !notes)
        return KeySource::keychain();
    if (!support || !notes)
        return KeySource::refused(onlyOneOverride.toString());
    // Both sides are normalised, so a notes override that reaches the real folder through a link
    // or through ".." parts is still refused.
    if (realNotesFolders().contains(normalised(*notes)))
        return KeySource::refused(overrideIsRealNotesFolder.toString());
    return KeySource::devFile(QString(*support + u"/dev-sheet-key.txt"));
}

std::unique_ptr<SheetKeyStore> keyStore()
{
    const KeySource source = keySource();
    switch (source.kind) {
    case KeySource::Kind::devFile:
        return std::make_unique<FileKeyStore>(source.url);
    case KeySource::Kind::refused:
        return nullptr;
    case KeySource::Kind::keychain:
        return std::make_unique<KeychainKeyStore>(QStringLiteral("local.quendrilpad"),
                                                  QStringLiteral("sheet-key"));
    }
    return nullptr;
}

} // namespace AppPaths

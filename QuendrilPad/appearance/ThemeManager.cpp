#include "QuendrilPad/appearance/ThemeManager.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilCore/appearance/ThemeCatalog.h"
#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/base/NaturalOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct Entry {
    QFileInfo info;
    QByteArray sortKey;
};

std::optional<Theme> readTheme(const QFileInfo& info)
{
    // Only regular files (or links to them) are read: a FIFO named like a theme would block.
    if (!info.isFile())
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    Result<Theme, ThemeError> theme = Theme::decode(bytes);
    if (!theme)
        return std::nullopt;
    return std::move(*theme);
}

const Theme* findNamed(const QList<Theme>& themes, QStringView name)
{
    const auto found = std::find_if(themes.begin(), themes.end(), [&](const Theme& theme) {
        return name.compare(theme.name, Qt::CaseInsensitive) == 0;
    });
    return found != themes.end() ? &*found : nullptr;
}

// Whether `name` in `folder` is a regular file (not a link) holding exactly `bytes`: an example
// left as it was written needs no flush at launch.
bool holds(int folder, const QByteArray& name, const QByteArray& bytes)
{
    const FileDescriptor file(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != bytes.size())
        return false;
    QByteArray held(bytes.size(), Qt::Uninitialized);
    return ::pread(file.get(), held.data(), size_t(held.size()), 0) == held.size() && held == bytes;
}

} // namespace

ThemeManager::ThemeManager(QString folder)
    : m_folder(std::move(folder))
    , m_current(BuiltInThemes::paper())
{
}

void ThemeManager::writeExamples() const
{
    const QByteArray examples = QFile::encodeName(m_folder + QStringLiteral("/Examples"));
    if (!FileSystem::makePath(examples))
        return;
    // Written at every launch, so a link put in place of the folder or of an example must never
    // be written through: the folder is opened without following it, and each file is renamed
    // over the name itself, which replaces a link rather than its target.
    const FileDescriptor folder(
        ::open(examples.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        return;
    for (const Theme& theme : BuiltInThemes::all()) {
        const QByteArray bytes = theme.encodedPretty();
        const QByteArray name = QFile::encodeName(theme.name + QStringLiteral(".json"));
        if (bytes.isEmpty() || holds(folder.get(), name, bytes))
            continue;
        Result<AtomicFile, int> file = AtomicFile::create(folder.get(), ".theme-", 0644);
        if (!file)
            continue;
        (void)(file->write(bytes) && file->finish() && file->commit(name.constData()));
    }
}

ThemeManager::Available ThemeManager::available() const
{
    // Broken links and other non-regular files are listed too, so that they are reported.
    const QFileInfoList listing = QDir(m_folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<Entry> entries;
    for (const QFileInfo& info : listing) {
        if (info.isDir())
            continue;
        const QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0 || name.sliced(dot + 1).compare(u"json", Qt::CaseInsensitive) != 0)
            continue;
        entries.append({info, NaturalOrder::sortKey(name)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });

    Available result;
    QList<Theme> fileThemes;
    for (const Entry& entry : entries) {
        if (std::optional<Theme> theme = readTheme(entry.info))
            fileThemes.append(std::move(*theme));
        else
            result.broken.append(entry.info.fileName());
    }
    result.themes = ThemeCatalog::merge(BuiltInThemes::all(), fileThemes);
    return result;
}

const Theme& ThemeManager::select(QStringView name)
{
    const QList<Theme> themes = available().themes;
    const QList<Theme> builtIns = BuiltInThemes::all();
    const Theme* chosen = findNamed(themes, name);
    if (!chosen)
        chosen = findNamed(builtIns, name);
    m_current = chosen ? *chosen : BuiltInThemes::paper();
    return m_current;
}

QString ThemeManager::brokenFilesMessage(const QStringList& broken)
{
    if (broken.isEmpty())
        return {};
    return QStringLiteral("Theme file not valid: ") + broken.join(QStringLiteral(", "));
}

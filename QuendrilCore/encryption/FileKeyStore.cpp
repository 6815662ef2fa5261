#include "QuendrilCore/encryption/FileKeyStore.h"

#include "QuendrilCore/base/AtomicFile.h"
#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

Unexpected<SheetKeyStoreError> failure(SheetKeyStoreError::Kind kind, int code)
{
    return unexpected(SheetKeyStoreError{kind, code});
}

} // namespace

Result<std::optional<QString>, SheetKeyStoreError> FileKeyStore::loadKey()
{
    const Result<QByteArray, int> bytes = FileSystem::readFile(QFile::encodeName(m_url));
    if (!bytes) {
        if (bytes.error() == ENOENT)
            return std::optional<QString>();
        return failure(SheetKeyStoreError::Kind::fileRead, bytes.error());
    }
    return std::optional<QString>(QString::fromUtf8(*bytes).trimmed());
}

Result<void, SheetKeyStoreError> FileKeyStore::saveKey(const QString& text)
{
    const QString folder = QFileInfo(m_url).absolutePath();
    if (const Result<void, int> made =
            FileSystem::makePath(QFile::encodeName(QDir::cleanPath(folder)), 0755);
        !made)
        return failure(SheetKeyStoreError::Kind::folderCreate, made.error());

    const FileDescriptor directory(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isValid())
        return failure(SheetKeyStoreError::Kind::fileWrite, errno);
    // A fresh file renamed into place, so a reader meets the old key or the new one, and the
    // new file's mode is ours rather than that of a file that was there before.
    Result<AtomicFile, int> file =
        AtomicFile::create(directory.get(), ".quendril-key-", 0600, m_system);
    if (!file)
        return failure(SheetKeyStoreError::Kind::fileWrite, file.error());
    // Exactly 0600, whatever the umask.
    if (::fchmod(file->fd(), 0600) != 0) {
        const int error = errno;
        file->rollback();
        return failure(SheetKeyStoreError::Kind::fileWrite, error);
    }
    Result<void, int> saved = file->write(text.toUtf8());
    if (saved)
        saved = file->finish();
    if (saved)
        saved = file->commit(QFile::encodeName(QFileInfo(m_url).fileName()).constData());
    if (!saved)
        return failure(SheetKeyStoreError::Kind::fileWrite, saved.error());
    // Without it a power cut could keep sheets sealed with the new key and lose the key's name.
    if (m_system.fsync(directory.get()) != 0)
        return failure(SheetKeyStoreError::Kind::fileWrite, errno);
    return {};
}

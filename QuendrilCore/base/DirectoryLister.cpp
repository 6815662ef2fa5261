/*
 * Wraps a readdir stream. `open` turns a path or a descriptor into a DIR stream that owns the
 * descriptor, and `next` hands out entries until readdir gives null. `names` drains one lister
 * into copied names and then lets it close. `m_error` keeps the errno of a failed read so callers
 * can tell an early stop from the end.
 */
#include "QuendrilCore/base/DirectoryLister.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

void DirectoryLister::Closer::operator()(DIR* stream) const
{
    ::closedir(stream);
}

DirectoryLister::DirectoryLister(DIR* stream)
    : m_stream(stream)
{
}

Result<DirectoryLister, int> DirectoryLister::open(const QByteArray& path)
{
    // O_DIRECTORY makes the open fail on anything but a folder, so fdopendir below always receives
    // a directory descriptor.
    FileDescriptor folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return unexpected(errno);
    return open(std::move(folder));
}

Result<DirectoryLister, int> DirectoryLister::open(FileDescriptor folder)
{
    if (!folder.isValid())
        return unexpected(EBADF);
    DIR* stream = ::fdopendir(folder.get());
    if (!stream)
        return unexpected(errno);
    // The stream closes the descriptor from now on.
    (void)folder.release();
    return DirectoryLister(stream);
}

std::optional<DirectoryLister::Entry> DirectoryLister::next()
{
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(m_stream.get());
        if (!entry) {
            m_error = errno;
            return std::nullopt;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; a name such as ".hidden" or "..x" fails the second test and
        // is returned.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        return Entry{QByteArrayView(name, qsizetype(std::strlen(name))), entry->d_type};
    }
}

int DirectoryLister::fd() const
{
    return ::dirfd(m_stream.get());
}

namespace {

Result<std::vector<QByteArray>, int> namesOf(Result<DirectoryLister, int> lister)
{
    if (!lister)
        return unexpected(lister.error());
    std::vector<QByteArray> names;
    while (const std::optional<DirectoryLister::Entry> entry = lister->next())
        names.emplace_back(entry->name.toByteArray());
    if (lister->error() != 0)
        return unexpected(lister->error());
    return names;
}

} // namespace

Result<std::vector<QByteArray>, int> DirectoryLister::names(const QByteArray& path)
{
    return namesOf(open(path));
}

Result<std::vector<QByteArray>, int> DirectoryLister::names(FileDescriptor folder)
{
    return namesOf(open(std::move(folder)));
}

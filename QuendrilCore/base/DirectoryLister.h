#pragma once

#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilCore/base/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <dirent.h>

#include <memory>
#include <optional>
#include <vector>

// The entries of one folder as the kernel lists them, in no particular order, without "." and
// "..", and without an allocation per entry: a folder of fifty thousand sheets costs what the
// bare readdir loop costs. Errors are errno values. Movable, not copyable.
//
//   Result<DirectoryLister, int> lister = DirectoryLister::open(path);
//   if (!lister) return unexpected(lister.error());
//   while (const std::optional<DirectoryLister::Entry> entry = lister->next())
//       ::fstatat(lister->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW);
//   if (lister->error() != 0) ...   // the listing stopped early
class DirectoryLister {
public:
    struct Entry {
        // Valid until the next call of `next`; NUL-terminated, so `name.data()` goes to system
        // calls as it is.
        QByteArrayView name;
        // DT_REG, DT_DIR, DT_LNK, ...; DT_UNKNOWN where the file system does not say.
        unsigned char type = DT_UNKNOWN;
    };

    // Lists the folder at `path` (relative to the working folder when not absolute).
    [[nodiscard]] static Result<DirectoryLister, int> open(const QByteArray& path);
    // Lists the folder open at `folder`, taking the descriptor over. The listing starts where
    // the descriptor's position is, so it wants a descriptor of its own (dup shares it).
    [[nodiscard]] static Result<DirectoryLister, int> open(FileDescriptor folder);

    // The next entry, or none at the end of the folder or on a failed read (see `error`).
    [[nodiscard]] std::optional<Entry> next();
    // The errno of the read that ended the listing early; 0 while listing and after the end.
    [[nodiscard]] int error() const { return m_error; }
    // The folder's own descriptor, for the *at calls on its entries; the lister owns it.
    [[nodiscard]] int fd() const;

    // Every name in a folder at once, the folder closed again before the caller goes on (so a
    // walk down a deep tree holds one folder open); the errno of the open or of a failed read.
    [[nodiscard]] static Result<std::vector<QByteArray>, int> names(const QByteArray& path);
    [[nodiscard]] static Result<std::vector<QByteArray>, int> names(FileDescriptor folder);

private:
    struct Closer {
        void operator()(DIR* stream) const;
    };
    explicit DirectoryLister(DIR* stream);

    std::unique_ptr<DIR, Closer> m_stream;
    int m_error = 0;
};

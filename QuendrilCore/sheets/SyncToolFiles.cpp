#include "QuendrilCore/sheets/SyncToolFiles.h"

#include <array>

namespace {

struct Pattern {
    QByteArrayView prefix;
    QByteArrayView suffix; // empty: any end
    bool exact = false;    // the whole name is `prefix`
};

// Syncthing writes ".syncthing.<name>.tmp" (and "~syncthing~<name>.tmp" where a leading dot is
// awkward) before renaming into place; Nextcloud and ownCloud keep ".sync_<hash>.db" with its
// journal files, ".<name>.~<hex>" partial downloads and office lock files; Dropbox its ".dropbox*"
// files; Resilio "<name>.!sync" partial files.
constexpr std::array patterns{
    Pattern{".syncthing.", ".tmp"},
    Pattern{"~syncthing~", {}},
    Pattern{".stfolder", {}},
    Pattern{".stignore", {}, true},
    Pattern{".stversions", {}, true},
    Pattern{".sync_", ".db"},
    Pattern{".sync_", ".db-wal"},
    Pattern{".sync_", ".db-shm"},
    Pattern{".sync_", ".db-journal"},
    Pattern{"._sync_", ".db"},
    Pattern{"._sync_", ".db-wal"},
    Pattern{"._sync_", ".db-shm"},
    Pattern{".~lock.", {}},
    Pattern{".owncloudsync.log", {}},
    Pattern{".nextcloudsync.log", {}},
    Pattern{".dropbox", {}},
    Pattern{"", ".!sync"},
};

bool matches(const Pattern& pattern, QByteArrayView name)
{
    if (pattern.exact)
        return name == pattern.prefix;
    return name.size() >= pattern.prefix.size() + pattern.suffix.size() &&
           name.startsWith(pattern.prefix) && name.endsWith(pattern.suffix);
}

// ".<name>.~<hex digits>": a download under way.
bool isPartialDownload(QByteArrayView name)
{
    if (!name.startsWith('.'))
        return false;
    const qsizetype mark = name.lastIndexOf(".~");
    if (mark <= 1 || mark + 2 >= name.size())
        return false;
    for (const char c : name.sliced(mark + 2)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace

namespace SyncToolFiles {

bool isToolFile(QByteArrayView name)
{
    for (const Pattern& pattern : patterns) {
        if (matches(pattern, name))
            return true;
    }
    return isPartialDownload(name);
}

} // namespace SyncToolFiles

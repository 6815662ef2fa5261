#pragma once

#include "QuendrilCore/base/Result.h"

#include <QString>

// Unpacking of an update's zip archive (libarchive), refusing what could reach outside the
// destination: absolute paths, "..", links that point out of it (resolved through the links
// unpacked before them, as the file system will), and special files. A zip bomb stops at the
// bounds.
namespace UpdateArchive {

struct Limits {
    qint64 maxBytes = 1'000'000'000; // unpacked, all entries together
    qint64 maxEntries = 100'000;
};

// Why an unpacking stopped, with the entry or the bound concerned.
struct ExtractError {
    enum class Cause {
        noMemory,           // libarchive could not make its handles
        cannotOpen,         // `path` is the archive; `detail` says why
        destinationMissing, // `path` is the destination folder
        cannotRead,         // the archive is damaged; `detail` says how
        tooManyEntries,     // `limit` is the bound on entries
        tooMuchData,        // `path` is the entry that crossed `limit` bytes in all
        unsafePath,         // `path` is absolute, empty or has "." or ".." in it
        linkOutside,        // `path` is a link whose `target` leads out of the destination, or
                            // climbs out of a folder not made yet (a later link could put it
                            // anywhere)
        linkChainTooLong,   // `path` is a link whose `target` passes more than `limit` links
        specialFile,        // `path` is neither a file, a folder nor a link
        cannotWrite,        // this computer could not write `path` (a full disk, no memory or
                            // permission, an I/O error); `detail` says why
        entryRefused,       // the file system refused `path` as the archive has it (a second
                            // entry at one path, a file where a folder must be, a name too
                            // long); `detail` says why
    };
    Cause cause = Cause::cannotRead;
    QString path;
    QString target;
    qint64 limit = 0;
    QString detail;

    // One line for the log: the cause's name, then the path, the target or the bound.
    [[nodiscard]] QString text() const;
    bool operator==(const ExtractError&) const = default;
};

[[nodiscard]] const char* caseName(ExtractError::Cause cause);

// Unpacks `zipPath` into the existing folder `destination`; the error says why it stopped.
[[nodiscard]] Result<void, ExtractError> extract(const QString& zipPath, const QString& destination,
                                                 const Limits& limits = {});

} // namespace UpdateArchive

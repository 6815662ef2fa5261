#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A copy a sync tool made of a sheet that was changed on two computers at once. It is a sheet of
// its own; its name is the original's with the tool's marker before the extension:
//
//   2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt   (Syncthing)
//   2024-03-05 09.07.03 (conflicted copy 2024-12-11 101010).txt     (Nextcloud; Dropbox writes
//   2024-03-05 09.07.03 (Ann's conflicted copy 2024-12-11).txt       the owner's name in it,
//   2024-03-05 09.07.03 (conflicted copy Ann 2024-12-11 101010).txt  newer Nextcloud too)
//   2024-03-05 09.07.03 (conflict).txt
//   2024-03-05 09.07.03_conflict-20241211-101010.txt                 (ownCloud)
//   2024-03-05 09.07.03 (SFConflict ann@x.org 2024-12-11-10-10-10).txt   (Seafile)
//   2024-03-05 09.07.03 (Case Conflict).txt                          (Dropbox, also "Unicode
//                                                                     Encoding", "Selective Sync")
//
// A copy of a copy carries several markers; the original is the name without any of them.
struct ConflictCopy {
    enum class Marker { syncConflict, conflictedCopy, conflict };

    QString originalName;                 // the sheet it came from, extension kept
    Marker marker = Marker::syncConflict; // the outermost marker

    bool operator==(const ConflictCopy&) const = default;

    // The conflict copy a file name stands for, or none: the name must end in ".txt" (any case)
    // and carry a marker right before it, with something in front of the marker.
    [[nodiscard]] static std::optional<ConflictCopy> parse(QStringView fileName);

    // The path of the sheet a conflict copy at `path` came from, in the same folder; none when
    // the name is no conflict copy. The file need not exist.
    [[nodiscard]] static std::optional<QString> originalPath(const QString& path);
};

#pragma once

#include <QByteArrayView>

// The files that sync tools keep beside the files they sync: their temporary files, locks,
// databases, logs and version folders. None is a sheet, none is worth a file event, whatever its
// name ends in, so the scan, the folder watcher and the index all pass them over.
//
//   SyncToolFiles::isToolFile(".syncthing.2024-03-05 09.07.03.txt.tmp") // true
//   SyncToolFiles::isToolFile("2024-03-05 09.07.03.sync-conflict-20241211-101010-ABCDEFG.txt")
//       // false: a conflict copy is a sheet
namespace SyncToolFiles {

// Whether `name` (a file name, no folder, as the directory entry holds it) is one of the tools'
// own files. Exact, case-sensitive patterns, as the tools write them.
[[nodiscard]] bool isToolFile(QByteArrayView name);

} // namespace SyncToolFiles

#pragma once

#include <QString>

// What `--version` prints. An application folder names its own version and build in its
// Info.plist, and an update replaces the folder, not the compiled-in version.
namespace AppVersion {

// "Quendril Pad 0.1.0" for an executable outside an application folder; "Quendril Pad 2.0
// (build 2)" for one inside a folder whose Info.plist says so. A folder whose Info.plist cannot
// be read counts as none.
[[nodiscard]] QString text(const QString& executablePath);

// The running executable's path, read from /proc before any QCoreApplication exists.
[[nodiscard]] QString runningExecutable();

} // namespace AppVersion

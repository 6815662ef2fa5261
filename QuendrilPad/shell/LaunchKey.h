#pragma once

#include "QuendrilCore/encryption/SheetEncryption.h"

#include <QString>

#include <optional>

// The sheet key of this launch: from the key source of `AppPaths` (a test run's key file or the
// keyring), made the first time, with the log line that says how it went. A keyring that puts
// up an unlock prompt is waited for with the event loop running, so the application still
// answers a second launch and a signal meanwhile.
namespace LaunchKey {

struct Outcome {
    SheetEncryption encryption;
    // Why the sheets stay locked, shown as a lasting message.
    std::optional<QString> problem;
};

[[nodiscard]] Outcome resolve(const QString& notesFolder);

} // namespace LaunchKey

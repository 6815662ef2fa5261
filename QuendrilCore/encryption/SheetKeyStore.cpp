/*
 * Builds one line of text for a key-store failure. The errno text is used for file errors, the raw
 * status code for the keyring, and a fixed message for two keys.
 */
#include "QuendrilCore/encryption/SheetKeyStore.h"

#include <cstring>

QString SheetKeyStoreError::description() const
{
    // Computed for every kind, though the keyring and two-keys messages leave it unused.
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    switch (kind) {
    case Kind::fileRead:
        return QStringLiteral("Could not read the key file: %1").arg(reason);
    case Kind::folderCreate:
        return QStringLiteral("Could not create the key file's folder: %1").arg(reason);
    case Kind::fileWrite:
        return QStringLiteral("Could not write the key file: %1").arg(reason);
    case Kind::keyring:
        return QStringLiteral("Keyring error %1").arg(code);
    case Kind::twoKeys:
        return QStringLiteral("Two different keys are stored");
    }
    // Reached only by a value outside the enum.
    return QString();
}

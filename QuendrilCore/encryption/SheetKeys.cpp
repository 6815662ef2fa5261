/*
 * Decides a folder's encryption state from the key store, and restores a typed recovery key.
 */
#include "QuendrilCore/encryption/SheetKeys.h"

#include "QuendrilCore/sheets/SheetStore.h"

namespace SheetKeys {

namespace {

Resolution lockedWith(QStringView problem)
{
    return {SheetEncryption::locked(), problem.toString(), false};
}

} // namespace

// Order of checks: a load error or an unusable stored key locks. With no key stored, encrypted
// sheets in the folder lock too. Otherwise a new key is made, saved and read back, and the last
// field is true only in that case.
Resolution resolve(SheetKeyStore& keys, const std::function<bool()>& folderHasEncryptedSheets)
{
    const auto stored = keys.loadKey();
    if (!stored)
        return lockedWith(stored.error().kind == SheetKeyStoreError::Kind::twoKeys ? twoKeys
                                                                                   : cannotRead);
    if (stored->has_value()) {
        if (auto cipher = SheetCipher::fromRecoveryKey(**stored))
            return {SheetEncryption::on(std::move(*cipher)), std::nullopt, false};
        return lockedWith(notValid);
    }
    // A fresh key could not open the existing sheets, so none is made.
    if (folderHasEncryptedSheets && folderHasEncryptedSheets())
        return lockedWith(notInKeychain);

    const auto key = SheetCipher::makeKey();
    if (!key)
        return lockedWith(cannotSave);
    SheetCipher cipher(*key);
    const QString text = cipher.recoveryKey();
    if (!keys.saveKey(text))
        return lockedWith(cannotSave);
    // Encrypting with a key that cannot be found again would lock the sheets for good.
    const auto again = keys.loadKey();
    // The reread key must match the saved text exactly, or encryption stays locked.
    if (!again || !again->has_value() || **again != text)
        return lockedWith(cannotSave);
    return {SheetEncryption::on(std::move(cipher)), std::nullopt, true};
}

Result<int, SheetKeysError> restore(QStringView recoveryKey, SheetKeyStore& keys,
                                    const SheetStore& store)
{
    auto cipher = SheetCipher::fromRecoveryKey(recoveryKey);
    if (!cipher)
        return unexpected(SheetKeysError::notAKey);
    // Only a successful load that finds a key blocks the restore; a failed load lets it go on.
    if (const auto stored = keys.loadKey(); stored && stored->has_value())
        return unexpected(SheetKeysError::keyAlreadyStored);

    const SheetStore opened(store.folder(), store.calendar(), SheetEncryption::on(*cipher));
    int count = 0;
    // A failed scan counts as no sheets, so it ends in opensNoSheet.
    for (const ScannedSheet& sheet : opened.scan().value_or(QList<ScannedSheet>())) {
        const auto text = opened.read(QString(opened.folder() + u'/' + sheet.name));
        // Only sheets that were encrypted and open under this key are counted, so a key that opens
        // nothing is never saved.
        if (text && text->wasEncrypted)
            ++count;
    }
    if (count == 0)
        return unexpected(SheetKeysError::opensNoSheet);
    if (!keys.saveKey(cipher->recoveryKey()))
        return unexpected(SheetKeysError::saveFailed);
    return count;
}

} // namespace SheetKeys

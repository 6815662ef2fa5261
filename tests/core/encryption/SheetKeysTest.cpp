/*
 * Tests SheetKeys, which turns a key store's contents into the sheets' encryption state and
 * restores a typed recovery key. MemoryKeyStore keeps the key text in memory, fails loads or saves
 * on demand, can forget saves, and counts save calls. Sealed sheets are written straight into a
 * temporary folder. resolve takes the store and a callback answering whether the folder already
 * holds encrypted sheets. restore takes typed text, the store and a SheetStore, and returns how
 * many sheets the key opens.
 */
#include "QuendrilCore/encryption/SheetKeys.h"

#include "QuendrilCore/encryption/FileKeyStore.h"
#include "QuendrilCore/sheets/SheetStore.h"

#include "TempDir.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A key store in memory that can be told to fail, and that counts what it is asked.
class MemoryKeyStore : public SheetKeyStore {
public:
    std::optional<QString> stored;
    std::optional<SheetKeyStoreError::Kind> loadFails;
    bool saveFails = false;
    bool forgetsSaves = false; // a save that reports success but keeps nothing
    int saves = 0;

    // Gives a failure of the chosen kind with status -1. Otherwise it gives the stored text, or
    // nullopt when nothing is stored.
    Result<std::optional<QString>, SheetKeyStoreError> loadKey() override
    {
        if (loadFails)
            return unexpected(SheetKeyStoreError{*loadFails, -1});
        return stored;
    }
    Result<void, SheetKeyStoreError> saveKey(const QString& text) override
    {
        // The count goes up before any failure, so a refused save still counts as one call.
        ++saves;
        if (saveFails)
            return unexpected(SheetKeyStoreError{SheetKeyStoreError::Kind::keyring, -2});
        if (!forgetsSaves)
            stored = text;
        return {};
    }
};

SheetCipher newCipher()
{
    return SheetCipher(*SheetCipher::makeKey());
}

class SheetKeysTest : public TempDirTest {
protected:
    // This sheet store has encryption off. Any sealed sheet restore counts must therefore have
    // been opened with the key it was handed.
    SheetStore plainStore() const
    {
        return {temp.path(), QTimeZone::utc(), SheetEncryption::off()};
    }

    void writeSealed(const QString& name, const SheetCipher& cipher, const QString& text) const
    {
        temp.write(name, *cipher.encrypt(text));
    }
};

} // namespace

TEST_F(SheetKeysTest, FirstLaunchMakesAndStoresAKey)
{
    MemoryKeyStore keys;
    int asked = 0;
    const auto resolution = SheetKeys::resolve(keys, [&] {
        ++asked;
        return false;
    });
    // With nothing stored, the callback is asked once. Its false answer means no sealed sheets
    // exist, so a key is made, saved as its 44-character recovery text, and reported as created.
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(resolution.encryption.isOn());
    EXPECT_TRUE(resolution.created);
    EXPECT_FALSE(resolution.problem);
    ASSERT_TRUE(keys.stored);
    EXPECT_EQ(*keys.stored, resolution.encryption.cipher()->recoveryKey());
    EXPECT_EQ(keys.stored->size(), 44);
}

TEST_F(SheetKeysTest, StoredKeysOpenWithoutAskingTheFolder)
{
    const SheetCipher cipher = newCipher();
    FileKeyStore file(
        temp.write(QStringLiteral("key.txt"), QByteArray(cipher.recoveryKey().toUtf8() + "\n")));
    bool asked = false;
    // The callback would set asked and return true. It stays unset because a stored valid key is
    // used without consulting the folder.
    const auto resolution = SheetKeys::resolve(file, [&] { return asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_EQ(resolution,
              (SheetKeys::Resolution{SheetEncryption::on(cipher), std::nullopt, false}));
}

TEST_F(SheetKeysTest, EveryFailureLeavesTheSheetsLockedWithItsMessage)
{
    struct Row {
        const char* name;
        std::optional<QString> stored;
        std::optional<SheetKeyStoreError::Kind> loadFails;
        bool saveFails;
        bool forgetsSaves;
        bool folderHasEncryptedSheets;
        QStringView problem;
        int saves;
    };
    // Every row ends locked, with its message and created false. A load error of either kind, or
    // stored text that does not parse, stops before any save. No key while the folder has sealed
    // sheets also saves nothing. A refused save, or one that does not read back, is tried once, so
    // resolve reads the key again after saving.
    const Row rows[] = {
        {"the store cannot be read", std::nullopt, SheetKeyStoreError::Kind::keyring, false, false,
         false, SheetKeys::cannotRead, 0},
        {"the store holds two keys", std::nullopt, SheetKeyStoreError::Kind::twoKeys, false, false,
         false, SheetKeys::twoKeys, 0},
        {"the stored text is 31 bytes",
         QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="), std::nullopt, false, false,
         false, SheetKeys::notValid, 0},
        {"the stored text is no Base64", QStringLiteral("not a key"), std::nullopt, false, false,
         false, SheetKeys::notValid, 0},
        {"encrypted sheets but no key", std::nullopt, std::nullopt, false, false, true,
         SheetKeys::notInKeychain, 0},
        {"the new key is refused", std::nullopt, std::nullopt, true, false, false,
         SheetKeys::cannotSave, 1},
        {"the new key does not read back", std::nullopt, std::nullopt, false, true, false,
         SheetKeys::cannotSave, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryKeyStore keys;
        keys.stored = row.stored;
        keys.loadFails = row.loadFails;
        keys.saveFails = row.saveFails;
        keys.forgetsSaves = row.forgetsSaves;
        const auto resolution =
            SheetKeys::resolve(keys, [&] { return row.folderHasEncryptedSheets; });
        EXPECT_EQ(resolution, (SheetKeys::Resolution{SheetEncryption::locked(),
                                                     row.problem.toString(), false}));
        EXPECT_EQ(keys.saves, row.saves);
        EXPECT_EQ(keys.stored, row.stored) << "a stored text is never replaced";
    }
}

TEST_F(SheetKeysTest, RestoreCountsTheSheetsTheKeyOpensAndStoresItTrimmed)
{
    const SheetCipher cipher = newCipher();
    writeSealed(QStringLiteral("2024-03-05 09.07.03.txt"), cipher, QStringLiteral("one"));
    writeSealed(QStringLiteral("2024-03-06 09.07.03.txt"), cipher, QStringLiteral("two"));
    // An empty text still seals to a full file, and that file counts as one the key opens.
    writeSealed(QStringLiteral("2024-03-07 09.07.03.txt"), cipher, QString());
    writeSealed(QStringLiteral("2024-03-08 09.07.03.txt"), newCipher(),
                QStringLiteral("other key"));
    temp.write(QStringLiteral("2024-03-09 09.07.03.txt"), "plain");
    temp.write(QStringLiteral("2024-03-10 09.07.03.txt"), "plain too");
    // Flipping the lowest bit of the last tag byte makes authentication fail, so this sheet is not
    // counted.
    QByteArray damaged = *cipher.encrypt(u"damaged");
    damaged[damaged.size() - 1] = char(damaged.back() ^ 1);
    temp.write(QStringLiteral("2024-03-11 09.07.03.txt"), damaged);

    MemoryKeyStore keys;
    // Blanks and a line break around the typed key are trimmed. Three sheets open (one, two and
    // the empty one), not the other key's, the plain ones or the damaged one. The store gets the
    // bare recovery text.
    const auto restored =
        SheetKeys::restore(QString(u"  " + cipher.recoveryKey() + u" \n"), keys, plainStore());
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, 3);
    EXPECT_EQ(keys.stored, cipher.recoveryKey());
}

TEST_F(SheetKeysTest, RestoreChangesNothingUnlessTheKeyIsNewAndOpensASheet)
{
    const SheetCipher cipher = newCipher();
    writeSealed(QStringLiteral("2024-03-05 09.07.03.txt"), cipher, QStringLiteral("one"));
    temp.write(QStringLiteral("2024-03-06 09.07.03.txt"), "plain");
    const QString key = cipher.recoveryKey();

    struct Row {
        const char* name;
        QString typed;
        std::optional<QString> stored;
        bool saveFails;
        SheetKeysError error;
    };
    // In every row the store's text stays as it was. Text that is not a key fails as notAKey. Any
    // stored key, even this very one, is refused. A new key that opens no sheet is not saved. A
    // refused save reports saveFailed.
    const Row rows[] = {
        {"43 characters", key.left(43), std::nullopt, false, SheetKeysError::notAKey},
        {"a blank in the middle", QString(key.left(20) + u' ' + key.mid(20)), std::nullopt, false,
         SheetKeysError::notAKey},
        {"empty", QString(), std::nullopt, false, SheetKeysError::notAKey},
        {"the same key is stored", key, key, false, SheetKeysError::keyAlreadyStored},
        {"another key is stored", key, newCipher().recoveryKey(), false,
         SheetKeysError::keyAlreadyStored},
        {"another folder's key", newCipher().recoveryKey(), std::nullopt, false,
         SheetKeysError::opensNoSheet},
        {"the store refuses it", key, std::nullopt, true, SheetKeysError::saveFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryKeyStore keys;
        keys.stored = row.stored;
        keys.saveFails = row.saveFails;
        const auto restored = SheetKeys::restore(row.typed, keys, plainStore());
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), row.error);
        EXPECT_EQ(keys.stored, row.stored);
    }
}

TEST_F(SheetKeysTest, RestoreTakesAnUnreadableStoreAsEmptyAndAMissingFolderAsNoSheets)
{
    const SheetCipher cipher = newCipher();
    writeSealed(QStringLiteral("2024-03-05 09.07.03.txt"), cipher, QStringLiteral("one"));
    MemoryKeyStore unreadable;
    unreadable.loadFails = SheetKeyStoreError::Kind::keyring;
    // A store that cannot be read is taken as holding no key, so restore goes on and finds the one
    // sheet.
    EXPECT_EQ(SheetKeys::restore(cipher.recoveryKey(), unreadable, plainStore()).value_or(-1), 1);

    MemoryKeyStore keys;
    const SheetStore missing(temp.filePath(QStringLiteral("no such folder")), QTimeZone::utc(),
                             SheetEncryption::off());
    // A folder that does not exist is read as having no sheets, giving opensNoSheet rather than a
    // read error.
    EXPECT_EQ(SheetKeys::restore(cipher.recoveryKey(), keys, missing).error(),
              SheetKeysError::opensNoSheet);
}

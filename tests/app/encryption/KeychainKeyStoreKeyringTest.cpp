/*
 * Tests KeychainKeyStore against a private keyring session and uses secret-tool to check what
 * other programs see of the saved items. Each test works on its own service name, so no test meets
 * another test's items. A load returns either an error or an optional key, and a missing item is a
 * success with no value. A save never writes over an existing item. Two items holding different
 * keys make the load fail, and a locked keyring is a failure rather than a missing item.
 */
#include "QuendrilPad/encryption/KeychainKeyStore.h"

#include "KeyringSession.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Two distinct keys, used only as text to compare.
const QString keyA = QStringLiteral("q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=");
const QString keyB = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

class KeychainKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops each test unless it runs in the private session set up by with-keyring, because
        // these tests write to the login keyring and the last one locks it.
        ASSERT_TRUE(KeyringSession::isPrivate()) << "run through tests/support/with-keyring";
    }

    // A service of the test's own, so tests never meet each other's items.
    static QString serviceFor(const char* name)
    {
        return QStringLiteral("local.quendrilpad.test.") + QString::fromUtf8(name);
    }

    // Runs secret-tool inside the session and feeds `input` on stdin. The result holds the exit
    // status and the output.
    static KeyringSession::ToolRun secretTool(const QStringList& arguments,
                                              const QByteArray& input = {})
    {
        return KeyringSession::runTool(QStringLiteral("secret-tool"), arguments, input);
    }
};

// Builds the expected error for a keyring status with the store's own mapping, so the tests
// compare like with like.
SheetKeyStoreError keyringError(int status)
{
    return KeychainKeyStore::failure(status);
}
} // namespace

TEST_F(KeychainKeyStoreTest, SavesLoadsAndDeletesOneLabelledItem)
{
    const QString service = serviceFor("round-trip");
    KeychainKeyStore store(service, QStringLiteral("sheet-key"));

    // The outer result succeeding with an empty inner optional is how "no such item" reads.
    const auto nothing = store.loadKey();
    ASSERT_TRUE(nothing) << nothing.error().description().toStdString();
    EXPECT_FALSE(nothing->has_value());

    ASSERT_TRUE(store.saveKey(keyA));
    EXPECT_EQ(store.loadKey().value(), keyA);

    // What another program sees: the secret, the label and exactly our attributes.
    const auto lookup = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                                    QStringLiteral("account"), QStringLiteral("sheet-key")});
    EXPECT_EQ(lookup.status, 0);
    EXPECT_EQ(lookup.out, keyA.toUtf8());
    const auto search =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                    service, QStringLiteral("account"), QStringLiteral("sheet-key")});
    EXPECT_EQ(search.status, 0);
    // Searching with --all prints each matching item with its label, schema and attributes.
    EXPECT_TRUE(search.out.contains("\nlabel = Quendril Pad sheet key\n"))
        << search.out.constData();
    EXPECT_TRUE(
        search.out.contains(QByteArray("\nattribute.service = " + service.toUtf8() + "\n")));
    EXPECT_TRUE(search.out.contains("\nattribute.account = sheet-key\n"));
    // There must be exactly two attributes, service and account, and nothing more.
    EXPECT_EQ(search.out.count("attribute."), 2) << search.out.constData();
    EXPECT_TRUE(search.out.contains("\nschema = local.quendrilpad.SheetKey\n"));
    EXPECT_EQ(search.out.count("\nlabel = "), 1) << "one item";

    ASSERT_TRUE(store.deleteKey());
    EXPECT_FALSE(store.loadKey().value().has_value());
    // A second delete fails with the keyring's no-such-item status instead of succeeding quietly.
    EXPECT_EQ(store.deleteKey().error(), keyringError(KeychainKeyStore::noSuchItemStatus));
}

TEST_F(KeychainKeyStoreTest, NeverReplacesAnExistingItem)
{
    KeychainKeyStore store(serviceFor("no-replace"), QStringLiteral("sheet-key"));
    ASSERT_TRUE(store.saveKey(keyA));
    const auto second = store.saveKey(keyB);
    ASSERT_FALSE(second);
    // The refused save leaves the first key in place.
    EXPECT_EQ(second.error(), keyringError(KeychainKeyStore::alreadyExistsStatus));
    EXPECT_EQ(store.loadKey().value(), keyA);
}

TEST_F(KeychainKeyStoreTest, MeetsItemsThatOtherProgramsMade)
{
    const QString service = serviceFor("other-program");
    // The item is stored with leading spaces and a trailing newline. The load below still yields
    // keyB, so whitespace around the secret is dropped.
    ASSERT_EQ(secretTool({QStringLiteral("store"), QStringLiteral("--label=by hand"),
                          QStringLiteral("service"), service, QStringLiteral("account"),
                          QStringLiteral("sheet-key")},
                         QByteArray("  " + keyB.toUtf8() + "\n"))
                  .status,
              0);
    KeychainKeyStore store(service, QStringLiteral("sheet-key"));
    EXPECT_EQ(store.loadKey().value(), keyB);
    // An item made by another program also blocks a save.
    EXPECT_EQ(store.saveKey(keyA).error(), keyringError(KeychainKeyStore::alreadyExistsStatus));

    const QString binary = serviceFor("not-text");
    // These bytes are not valid UTF-8, and the load fails with the error the store builds for
    // status 0.
    ASSERT_EQ(secretTool({QStringLiteral("store"), QStringLiteral("--label=bytes"),
                          QStringLiteral("service"), binary, QStringLiteral("account"),
                          QStringLiteral("sheet-key")},
                         QByteArray("\xff\xfe\x80"))
                  .status,
              0);
    EXPECT_EQ(KeychainKeyStore(binary, QStringLiteral("sheet-key")).loadKey().error(),
              keyringError(0));
}

TEST_F(KeychainKeyStoreTest, TwoItemsWithTwoKeysAreAFailureAndTwoWithOneAreThatKey)
{
    const struct {
        const char* name;
        // A reference to a file-scope key, so it stays valid through the loop.
        const QString& besideOurs;
        std::optional<QString> loaded; // none: the load fails
    } rows[] = {{"another key beside ours", keyB, std::nullopt},
                {"the same key beside ours", keyA, keyA}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own service, so the item added in the first row does not affect the
        // second.
        const QString service = serviceFor(row.loaded ? "same-twice" : "two-keys");
        KeychainKeyStore store(service, QStringLiteral("sheet-key"));
        ASSERT_TRUE(store.saveKey(keyA));
        // With one more attribute the keyring adds the item beside ours rather than over it,
        // and a look-up by our two attributes finds both.
        ASSERT_EQ(secretTool({QStringLiteral("store"), QStringLiteral("--label=by hand"),
                              QStringLiteral("service"), service, QStringLiteral("account"),
                              QStringLiteral("sheet-key"), QStringLiteral("made-by"),
                              QStringLiteral("hand")},
                             row.besideOurs.toUtf8())
                      .status,
                  0);
        const KeychainKeyStore::LoadResult loaded = store.loadKey();
        // The load succeeds only when both items hold the same key. Otherwise it reports twoKeys.
        ASSERT_EQ(loaded.has_value(), row.loaded.has_value());
        if (row.loaded)
            EXPECT_EQ(loaded.value(), *row.loaded);
        else
            EXPECT_EQ(loaded.error().kind, SheetKeyStoreError::Kind::twoKeys);
    }
}

TEST_F(KeychainKeyStoreTest, KeepsServicesAndAccountsApart)
{
    const QString service = serviceFor("apart");
    ASSERT_TRUE(KeychainKeyStore(service, QStringLiteral("sheet-key")).saveKey(keyA));
    // A different account, or a service with a suffix, finds nothing, so both attributes must
    // match exactly.
    EXPECT_FALSE(KeychainKeyStore(service, QStringLiteral("other")).loadKey().value().has_value());
    EXPECT_FALSE(KeychainKeyStore(service + u".x", QStringLiteral("sheet-key"))
                     .loadKey()
                     .value()
                     .has_value());
    ASSERT_TRUE(KeychainKeyStore(service, QStringLiteral("other")).saveKey(keyB));
    EXPECT_EQ(KeychainKeyStore(service, QStringLiteral("sheet-key")).loadKey().value(), keyA);
    EXPECT_EQ(KeychainKeyStore(service, QStringLiteral("other")).loadKey().value(), keyB);
}

// Last in the file: the keyring stays locked for the rest of the session, as no prompt can
// answer here (no display) and nothing knows how to unlock it.
TEST_F(KeychainKeyStoreTest, ALockedKeyringIsAFailureAndNotAMissingItem)
{
    const QString service = serviceFor("locked");
    // The 3s limit passed here keeps waits on the locked keyring short. The load may end with
    // either the locked status or the timed-out status.
    KeychainKeyStore store(service, QStringLiteral("sheet-key"), 3s);
    ASSERT_TRUE(store.saveKey(keyA));
    ASSERT_TRUE(KeyringSession::lockLoginKeyring());

    const auto load = store.loadKey();
    ASSERT_FALSE(load) << "a locked item must not read as missing";
    EXPECT_EQ(load.error().kind, SheetKeyStoreError::Kind::keyring);
    EXPECT_TRUE(load.error().code == KeychainKeyStore::lockedStatus ||
                load.error().code == KeychainKeyStore::timedOutStatus)
        << load.error().code;

    // The locked item still blocks an add; an add of a new item cannot get into the keyring.
    EXPECT_EQ(store.saveKey(keyB).error(), keyringError(KeychainKeyStore::alreadyExistsStatus));
    // A store on a service with no existing item. Adding to the locked keyring fails with a
    // keyring error instead of an already-exists error.
    KeychainKeyStore fresh(serviceFor("locked-new"), QStringLiteral("sheet-key"), 3s);
    const auto added = fresh.saveKey(keyB);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, SheetKeyStoreError::Kind::keyring);
    // Deleting the locked item fails as well.
    EXPECT_FALSE(store.deleteKey());

    // Nothing matches a new item's attributes, locked or not, so it truly is missing.
    const auto missing = fresh.loadKey();
    // Nothing matches the new service, so this load succeeds with no value even while the keyring
    // is locked.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

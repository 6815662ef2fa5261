/*
 * Tests key loads from a login keyring that is locked when the load starts and is unlocked only
 * later, through a prompter this process serves itself. SetUp registers the quiet prompter object
 * and the system prompter service on the session bus. It then saves the key, taking an item that
 * is already there as success, and locks the login keyring, so each load must go through
 * prompting. TearDown drops both registrations so the next test's SetUp can make them again.
 * Everything runs inside the private keyring session that KeyringSession::isPrivate checks for.
 */
#include "QuendrilPad/encryption/KeychainKeyStore.h"

#include "Eventually.h"
#include "KeyringPrompter.h"
#include "KeyringSession.h"

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A keyring that is locked when the application asks for its key, and that the user unlocks
// only after a while.
namespace {

const QString key = QStringLiteral("q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=");

class KeychainUnlockPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp goes on to save an item and lock the login keyring, so it stops here unless the
        // keyring session is the private one.
        ASSERT_TRUE(KeyringSession::isPrivate()) << "run through tests/support/with-keyring";
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(
            bus.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")));
        // Looking for the item needs no unlock; reading it would.
        const auto saved = store.saveKey(key);
        // Every test in the same keyring session saves the same service and account, so from the
        // second test on the item already exists and that status counts as success too.
        ASSERT_TRUE(saved || saved.error().code == KeychainKeyStore::alreadyExistsStatus);
        // Locking comes after the save, because the save itself would otherwise have to wait for
        // an unlock.
        ASSERT_TRUE(KeyringSession::lockLoginKeyring());
    }
    void TearDown() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
        bus.unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));
    }

    KeyringPrompter::Quiet prompter;
    KeychainKeyStore store{QStringLiteral("local.quendrilpad.test.prompt"),
                           QStringLiteral("sheet-key")};
};

} // namespace

TEST_F(KeychainUnlockPrompt, ALoadGivenUpWhilePromptingEndsItsThreadAtOnce)
{
    bool called = false;
    auto pending = store.loadKeyLater([&](KeychainKeyStore::LoadResult) { called = true; });
    ASSERT_EVENTUALLY(pending->isPrompting());
    QElapsedTimer clock;
    clock.start();
    // Dropping the only handle to the pending load cancels it; finishing well under a second shows
    // the worker thread was stopped and joined rather than left to run into its time limit.
    pending.reset();
    EXPECT_LT(clock.elapsed(), 1000) << "cancelled and joined, not waited out";
    // Posted events are given 100 ms to arrive, so a callback queued by the cancelled load would
    // still set called before the check.
    QTest::qWait(100);
    EXPECT_FALSE(called) << "a cancelled load calls nobody";
}

TEST_F(KeychainUnlockPrompt, AKeyWaitsForAnUnlockThatTakesLongerThanTheTimeLimit)
{

    // The window goes on meanwhile: this timer stands for its event loop.
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(100);

    std::optional<KeychainKeyStore::LoadResult> loaded;
    QElapsedTimer clock;
    clock.start();
    const auto pending = store.loadKeyLater(
        [&](KeychainKeyStore::LoadResult result) { loaded = std::move(result); });
    ASSERT_EVENTUALLY(pending->isPrompting());
    EXPECT_TRUE(prompter.calls.contains(QStringLiteral("BeginPrompting")))
        << prompter.calls.join(u' ').toStdString();

    // The user types the password well after the time limit for a service that does not answer.
    std::optional<QDBusPendingCall> unlocked;
    // The unlock fires a second after the limit that ends a load from a bus that never answers;
    // because the load still succeeds, that limit must not cut off a load that is prompting.
    QTimer::singleShot(KeychainKeyStore::defaultTimeLimit + 1s,
                       [&] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        unlocked = bus.asyncCall(KeyringPrompter::unlockLoginKeyring(bus));
    });
    ASSERT_EVENTUALLY_WITHIN(loaded.has_value(), 30'000);
    EXPECT_GE(clock.elapsed(), 6000);
    ASSERT_TRUE(*loaded) << loaded->error().description().toStdString();
    EXPECT_EQ(**loaded, key);
    // The timer ticks every 100 ms, so at least 50 ticks means the event loop kept running for
    // about 5 s of the wait.
    EXPECT_GE(ticks, 50) << "the event loop ran while the key was pending";
    EXPECT_FALSE(pending->isPrompting());
}

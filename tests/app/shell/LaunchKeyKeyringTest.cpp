#include "QuendrilPad/encryption/KeychainKeyStore.h"
#include "QuendrilPad/shell/LaunchKey.h"

#include "KeyringPrompter.h"
#include "KeyringSession.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include <QDBusConnection>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// The first launch makes the sheet key and saves it in a keyring that is locked (a desktop that
// logged in without a password): the unlock prompt waits for the user, and meanwhile the
// application must go on answering, a second launch above all.
TEST(LaunchKey, TheFirstKeyIsSavedWhileTheEventLoopGoesOnThroughTheUnlockPrompt)
{
    ASSERT_TRUE(KeyringSession::isPrivate()) << "run through tests/support/with-keyring";
    ScopedEnvironment environment;
    environment.set("QUENDRIL_APP_SUPPORT", std::nullopt);
    environment.set("QUENDRIL_NOTES_FOLDER", std::nullopt);
    KeychainKeyStore keyring(QStringLiteral("local.quendrilpad"), QStringLiteral("sheet-key"));
    (void)keyring.deleteKey();

    KeyringPrompter::Quiet prompter;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")));
    ASSERT_TRUE(KeyringSession::lockLoginKeyring());

    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(100);
    // The user types the password after three seconds, on a connection of their own, so that a
    // blocked main thread cannot hold the answer back.
    std::thread user([] {
        std::this_thread::sleep_for(3s);
        QDBusConnection own =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("user"));
        own.call(KeyringPrompter::unlockLoginKeyring(own));
        QDBusConnection::disconnectFromBus(QStringLiteral("user"));
    });

    TempDir notes;
    const LaunchKey::Outcome outcome = LaunchKey::resolve(notes.path());
    const int ticksDuringResolve = ticks;
    user.join();
    bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    bus.unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));

    ASSERT_TRUE(outcome.encryption.isOn()) << outcome.problem.value_or(QString()).toStdString();
    EXPECT_TRUE(prompter.calls.contains(QStringLiteral("BeginPrompting")))
        << prompter.calls.join(u' ').toStdString();
    EXPECT_GE(ticksDuringResolve, 20) << "the event loop ran while the prompt waited";
    const KeychainKeyStore::LoadResult stored = keyring.loadKey();
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ(**stored, outcome.encryption.cipher()->recoveryKey());
}

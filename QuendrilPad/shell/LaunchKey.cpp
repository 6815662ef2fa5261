#include "QuendrilPad/shell/LaunchKey.h"

#include "QuendrilCore/encryption/SheetKeys.h"
#include "QuendrilCore/sheets/SheetStore.h"
#include "QuendrilPad/base/Log.h"
#include "QuendrilPad/encryption/KeychainKeyStore.h"
#include "QuendrilPad/shell/AppPaths.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <thread>

namespace {

// Runs a keyring call on a thread of its own while the event loop goes on: the call may wait for
// an unlock prompt as long as the user takes, and meanwhile the application must still answer a
// second launch.
template <typename T>
T withEventLoop(const std::function<T()>& work)
{
    std::optional<T> result;
    QEventLoop loop;
    std::thread thread([&] {
        result.emplace(work());
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
    return std::move(*result);
}

// The key as the keyring gave it, handed to the key rules as if they had loaded it; a second
// load or a save goes to the keyring itself, with the event loop going on.
class PreloadedKeyStore : public SheetKeyStore {
public:
    PreloadedKeyStore(SheetKeyStore& store,
                      Result<std::optional<QString>, SheetKeyStoreError> first)
        : m_store(store)
        , m_first(std::move(first))
    {
    }

    Result<std::optional<QString>, SheetKeyStoreError> loadKey() override
    {
        if (m_first) {
            auto first = std::move(*m_first);
            m_first.reset();
            return first;
        }
        return withEventLoop<Result<std::optional<QString>, SheetKeyStoreError>>(
            [this] { return m_store.loadKey(); });
    }

    // The first launch saves a new key; a locked keyring prompts for that too.
    Result<void, SheetKeyStoreError> saveKey(const QString& text) override
    {
        return withEventLoop<Result<void, SheetKeyStoreError>>(
            [this, &text] { return m_store.saveKey(text); });
    }

private:
    SheetKeyStore& m_store;
    std::optional<Result<std::optional<QString>, SheetKeyStoreError>> m_first;
};

// The keyring may put up an unlock prompt that waits for the user; the event loop goes on
// meanwhile, so the running instance still answers a second launch and a signal still quits.
Result<std::optional<QString>, SheetKeyStoreError> loadWithoutBlocking(KeychainKeyStore& keyring)
{
    std::optional<KeychainKeyStore::LoadResult> loaded;
    QEventLoop loop;
    const auto pending = keyring.loadKeyLater([&](KeychainKeyStore::LoadResult result) {
        loaded = std::move(result);
        loop.quit();
    });
    if (!loaded)
        loop.exec();
    // A quit asked for meanwhile ends the loop before the answer; the pending load is cancelled.
    if (!loaded)
        return unexpected(KeychainKeyStore::failure(KeychainKeyStore::timedOutStatus));
    return std::move(*loaded);
}

} // namespace

LaunchKey::Outcome LaunchKey::resolve(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<SheetKeyStore> keys = AppPaths::keyStore();
    if (!keys) {
        Log::write(LogCategory::app, QStringLiteral("key: refused"));
        return {SheetEncryption::locked(), AppPaths::keySource().message};
    }
    const auto folderHasEncryptedSheets = [&folder] {
        return SheetStore(folder, QTimeZone::systemTimeZone(), SheetEncryption::off())
            .hasEncryptedSheet();
    };
    const SheetKeys::Resolution resolution = [&] {
        if (auto* keyring = dynamic_cast<KeychainKeyStore*>(keys.get())) {
            PreloadedKeyStore preloaded(*keyring, loadWithoutBlocking(*keyring));
            return SheetKeys::resolve(preloaded, folderHasEncryptedSheets);
        }
        return SheetKeys::resolve(*keys, folderHasEncryptedSheets);
    }();
    const QString how = resolution.problem   ? QStringLiteral("locked")
                        : resolution.created ? QStringLiteral("created")
                                             : QStringLiteral("existing");
    Log::write(LogCategory::app, QStringLiteral("key: %1, %2 ms")
                                     .arg(how)
                                     .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1));
    return {resolution.encryption, resolution.problem};
}

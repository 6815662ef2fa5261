#pragma once

#include "QuendrilCore/encryption/SheetKeyStore.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// The sheet key as a Secret Service item (GNOME Keyring, KWallet, KeePassXC) through libsecret,
// named by the attributes `service` and `account`. Every failure is a `keyring` error with a
// status: the GLib error code of the call that failed, or one of the statuses below.
//
// The time limit is for a bus or service that does not answer: each stretch of talking to the
// service must end within it. While an unlock prompt is open the limit is stopped, as the user may
// take as long as they need to type the password; the wait ends when they answer it or when the
// keyring is unlocked some other way.
//
// Each call runs on a thread of its own that is always joined: the blocking calls wait for it,
// and a pending load is cancelled and joined when it is destroyed.
//
//   auto pending = store.loadKeyLater([&](const KeychainKeyStore::LoadResult& key) {
//       sealTypedText(key);
//   });
class KeychainKeyStore : public SheetKeyStore {
public:
    static constexpr int lockedStatus = 2;        // the keyring stayed locked
    static constexpr int noSuchItemStatus = 3;    // nothing to delete; no default keyring to add to
    static constexpr int alreadyExistsStatus = 4; // an add found an item there already
    static constexpr int timedOutStatus = 24;     // the service did not answer within the limit
    static constexpr std::chrono::milliseconds defaultTimeLimit{5000};

    using LoadResult = Result<std::optional<QString>, SheetKeyStoreError>;
    class PendingKey;

    KeychainKeyStore(QString service, QString account,
                     std::chrono::milliseconds timeLimit = defaultTimeLimit);

    [[nodiscard]] const QString& service() const { return m_service; }
    [[nodiscard]] const QString& account() const { return m_account; }

    // The item's text trimmed of white space, or none when no item matches. A locked item is
    // unlocked first (the service may prompt); one that stays locked is a failure, never none.
    // Items that hold different texts (another tool added one beside ours) are a `twoKeys`
    // failure: taking either could seal sheets with a key the next launch passes over.
    // Stored bytes that are not UTF-8 are a failure with status 0. Blocks until it is known.
    [[nodiscard]] LoadResult loadKey() override;

    // loadKey without blocking: `done` is called once, on this thread's event loop, unless the
    // pending load is destroyed first (which cancels it).
    [[nodiscard]] std::unique_ptr<PendingKey> loadKeyLater(std::function<void(LoadResult)> done);

    // Adds the item, labelled "Quendril Pad sheet key", to the default keyring. An item that is
    // there already, locked or not, is never replaced: the add fails with `alreadyExistsStatus`.
    [[nodiscard]] Result<void, SheetKeyStoreError> saveKey(const QString& text) override;

    // Deletes every matching item; `noSuchItemStatus` when there was none.
    [[nodiscard]] Result<void, SheetKeyStoreError> deleteKey();

    [[nodiscard]] static SheetKeyStoreError failure(int status)
    {
        return {SheetKeyStoreError::Kind::keyring, status};
    }

private:
    QString m_service;
    QString m_account;
    std::chrono::milliseconds m_timeLimit;
};

// A load in progress. It lives on the thread that asked, where its callback is called.
class KeychainKeyStore::PendingKey : public QObject {
public:
    ~PendingKey() override;

    // Whether the keyring is waiting for the user to unlock it (an unlock prompt is open).
    [[nodiscard]] bool isPrompting() const;

private:
    friend class KeychainKeyStore;
    struct Work;
    PendingKey();

    std::unique_ptr<Work> m_work;
};

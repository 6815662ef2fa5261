#pragma once

#include "QuendrilCore/base/FileDescriptor.h"
#include "QuendrilPad/shell/InstanceMessage.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class SingleInstanceBusObject;

// One instance per user. The first launch owns the session-bus name and serves
// org.freedesktop.Application; without a session bus it listens on a local socket instead. A later
// launch hands its message to the first one with `send` and exits.
//
//   SingleInstance instance;
//   const auto send = [](const InstanceMessage& m) { return SingleInstance::send(m, 5s); };
//   if (instance.claimOrHandOver(InstanceMessage::activate(), send) != Start::first)
//       return ...;
//   instance.onActivate = [&](const QVariantMap& data) { ... };
//
// The callbacks run on the main thread; the sender's call returns once its callback has run,
// and fails when the action's callback refused it.
class SingleInstance {
public:
    enum class Delivery { delivered, noneRunning, failed };
    // What the instance made of a message. A refused one fails for its sender, which then does
    // without the instance (`--new` writes its sheet itself).
    enum class Answer { taken, refused };
    enum class Start { first, handedOver, failed };
    using Sender = std::function<Delivery(const InstanceMessage& message)>;

    // Where an instance is found. A test run (QUENDRIL_APP_SUPPORT and QUENDRIL_NOTES_FOLDER
    // both set) gets names of its own, so it never meets the user's instance.
    struct Endpoint {
        QString busName;    // "local.quendrilpad", or with ".run_<16 hex digits>" for a test run
        QString socketPath; // the socket; empty when no safe folder for it exists
        QString problem;    // why there is no socket path

        // From the environment. The socket's folder is $XDG_RUNTIME_DIR when set, else
        // "<temporaryRoot>/quendril-pad-<uid>" (made with mode 0700); a folder that is not a
        // directory of ours, or that others may enter, is refused.
        [[nodiscard]] static Endpoint
        current(const QString& temporaryRoot = QStringLiteral("/tmp"));
        // The bus name's suffix for a test run, empty otherwise.
        [[nodiscard]] static QString testRunSuffix();
    };

    static constexpr QStringView objectPath = u"/local/quendrilpad";

    explicit SingleInstance(Endpoint endpoint = Endpoint::current());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first: it now holds the socket's lock and listens, and with
    // a bus owns the name too. False when another instance has either. With a bus, the name is
    // asked for without queueing, so of two claims at the same moment exactly one wins; the object
    // is served before the name is taken, so the loser's message always finds it. When no way to
    // serve exists (no bus and the socket's place is refused) this is true and `isServing` false.
    [[nodiscard]] bool claim();
    [[nodiscard]] bool isServing() const;
    // `claim`, and when another instance has it, `send` of `message` to that one. An instance
    // that is quitting gives up its claim, and what it was sent meanwhile fails; so a hand-over
    // that was not delivered is followed by a new claim. A message is sent again (`attempts`
    // rounds in all) only when no instance was found, never after one that may have arrived.
    [[nodiscard]] Start claimOrHandOver(const InstanceMessage& message, const Sender& send,
                                        int attempts = 3);
    // Stops serving: the bus name and the socket go, so that the next launch starts an instance
    // of its own, and messages waiting for an answer fail at once instead of at their timeout.
    // Messages not yet delivered are dropped. The destructor does this too.
    void release();
    // Why the last claim could not serve, or the failure the claim hit.
    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] const Endpoint& endpoint() const { return m_endpoint; }

    std::function<void(const QVariantMap& platformData)> onActivate;
    std::function<Answer(const QString& name, const QVariantList& parameters,
                         const QVariantMap& platformData)>
        onAction;
    std::function<void(const QStringList& uris)> onOpen;

    // Hands `message` to the running instance, the bus first, then the socket; waits for at most
    // `timeout` on each. Blocks; needs no event loop.
    [[nodiscard]] static Delivery send(const InstanceMessage& message,
                                       std::chrono::milliseconds timeout,
                                       const Endpoint& endpoint = Endpoint::current());

    // Runs the callback for one message (the bus object and the socket both come here). Only
    // an action can be refused; a message nobody listens for is taken.
    Answer deliver(const InstanceMessage& message);

private:
    // nullopt: the bus cannot be used, so the socket decides.
    std::optional<bool> claimBusAt(const QString& address);
    bool claimSocket();
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    Endpoint m_endpoint;
    QString m_problem;
    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    std::unique_ptr<SingleInstanceBusObject> m_busObject;
    FileDescriptor m_socketLock;
    std::unique_ptr<QLocalServer> m_server;
};

#include "QuendrilPad/shell/SingleInstance.h"

#include "QuendrilCore/encryption/Crypto.h"
#include "QuendrilPad/shell/AppPaths.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

// The bus face of the instance: org.freedesktop.Application's methods, answered on the main
// thread once the callback has run; a refused action is answered with an error.
class SingleInstanceBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit SingleInstanceBusObject(SingleInstance& owner)
        : m_owner(owner)
    {
    }

public slots:
    void Activate(const QVariantMap& platformData)
    {
        InstanceMessage message;
        message.platformData = platformData;
        m_owner.deliver(message);
    }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        InstanceMessage message;
        message.kind = InstanceMessage::Kind::open;
        message.uris = uris;
        message.platformData = platformData;
        m_owner.deliver(message);
    }
    void ActivateAction(const QString& name, const QVariantList& parameters,
                        const QVariantMap& platformData)
    {
        InstanceMessage message;
        message.kind = InstanceMessage::Kind::action;
        message.name = name;
        message.parameters = parameters;
        // Text that holds a NUL comes as its UTF-8 (see `busParameters`).
        for (QVariant& parameter : message.parameters) {
            if (parameter.metaType() == QMetaType::fromType<QByteArray>())
                parameter = QString::fromUtf8(parameter.toByteArray());
        }
        message.platformData = platformData;
        if (m_owner.deliver(message) == SingleInstance::Answer::refused)
            sendErrorReply(QStringLiteral("local.quendrilpad.Error.Refused"),
                           QStringLiteral("The running instance did not take the action."));
    }

private:
    SingleInstance& m_owner;
};

namespace {

constexpr QLatin1StringView realBusName{"local.quendrilpad"};
constexpr QLatin1StringView applicationInterface{"org.freedesktop.Application"};
constexpr char ack = 1;
constexpr char nak = 0;

QString uniqueConnectionName()
{
    static std::atomic<int> next = 0;
    return QStringLiteral("quendril-instance-%1").arg(next++);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A folder only we may enter: ours, a real directory (not a link), no access for others.
bool isPrivateFolder(const QString& folder)
{
    struct stat info {};
    if (::lstat(encoded(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

// Whether somebody holds the socket's lock, that is, an instance owns or is opening the socket.
bool isLockHeld(const QString& lockPath)
{
    FileDescriptor lock(::open(encoded(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.isValid())
        return false;
    return ::flock(lock.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

QString lockPathFor(const QString& socketPath)
{
    return socketPath + QStringLiteral(".lock");
}

// Is the file at `path` a socket of ours? Missing: nullopt.
std::optional<bool> isOurSocket(const QString& path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0)
        return std::nullopt;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// A D-Bus string cannot hold U+0000, and text piped to `--new` may: such text travels as its UTF-8
// bytes instead. Other text stays a string, as older instances and other callers send it.
QVariantList busParameters(const QVariantList& parameters)
{
    QVariantList result = parameters;
    for (QVariant& parameter : result) {
        if (parameter.metaType() == QMetaType::fromType<QString>() &&
            parameter.toString().contains(QChar(0)))
            parameter = parameter.toString().toUtf8();
    }
    return result;
}

std::optional<SingleInstance::Delivery> sendOverBus(const QString& address,
                                                    const InstanceMessage& message,
                                                    const QString& busName,
                                                    std::chrono::milliseconds timeout)
{
    const QString name = uniqueConnectionName();
    std::optional<SingleInstance::Delivery> result;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected() && bus.interface()->isServiceRegistered(busName).value()) {
            QString method;
            QVariantList arguments;
            switch (message.kind) {
            case InstanceMessage::Kind::activate:
                method = QStringLiteral("Activate");
                arguments = {message.platformData};
                break;
            case InstanceMessage::Kind::action:
                method = QStringLiteral("ActivateAction");
                arguments = {message.name, QVariant(busParameters(message.parameters)),
                             message.platformData};
                break;
            case InstanceMessage::Kind::open:
                method = QStringLiteral("Open");
                arguments = {message.uris, message.platformData};
                break;
            }
            QDBusMessage call = QDBusMessage::createMethodCall(
                busName, SingleInstance::objectPath.toString(), applicationInterface, method);
            call.setArguments(arguments);
            const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
            if (reply.type() == QDBusMessage::ReplyMessage)
                result = SingleInstance::Delivery::delivered;
            else if (reply.errorName() != u"org.freedesktop.DBus.Error.ServiceUnknown" &&
                     reply.errorName() != u"org.freedesktop.DBus.Error.NameHasNoOwner")
                result = SingleInstance::Delivery::failed;
            // An owner that quit between the two calls: the socket may still know an instance.
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

SingleInstance::Delivery sendOverSocket(const QString& socketPath, const InstanceMessage& message,
                                        std::chrono::milliseconds timeout)
{
    if (socketPath.isEmpty())
        return SingleInstance::Delivery::noneRunning;
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        if (isOurSocket(socketPath) == false)
            return SingleInstance::Delivery::failed;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        // The owner holds the lock from its claim on, so a held lock with no listener yet is an
        // instance still opening its socket.
        if (!isLockHeld(lockPathFor(socketPath)))
            return SingleInstance::Delivery::noneRunning;
        if (deadline.hasExpired())
            return SingleInstance::Delivery::failed;
        QThread::msleep(20);
    }
    socket.write(message.toFrame());
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return SingleInstance::Delivery::failed;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return SingleInstance::Delivery::failed;
    }
    char answer = nak;
    socket.getChar(&answer);
    return answer == ack ? SingleInstance::Delivery::delivered : SingleInstance::Delivery::failed;
}

} // namespace

QString SingleInstance::Endpoint::testRunSuffix()
{
    if (qEnvironmentVariableIsEmpty("QUENDRIL_APP_SUPPORT") ||
        qEnvironmentVariableIsEmpty("QUENDRIL_NOTES_FOLDER"))
        return {};
    const QByteArray digest =
        Crypto::Sha256::hash(AppPaths::normalised(AppPaths::appSupport()).toUtf8()).toHex();
    return QStringLiteral(".run_") + QString::fromLatin1(digest.left(16));
}

SingleInstance::Endpoint SingleInstance::Endpoint::current(const QString& temporaryRoot)
{
    Endpoint endpoint;
    endpoint.busName = realBusName + testRunSuffix();
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.startsWith(u'/')) {
        if (!isPrivateFolder(folder)) {
            endpoint.problem = QStringLiteral("XDG_RUNTIME_DIR is not a private folder of ours");
            return endpoint;
        }
    } else {
        folder = QStringLiteral("%1/quendril-pad-%2").arg(temporaryRoot).arg(::geteuid());
        // An existing folder is checked below, whoever made it.
        ::mkdir(encoded(folder).constData(), 0700);
        if (!isPrivateFolder(folder)) {
            endpoint.problem = folder + QStringLiteral(" is not a private folder of ours");
            return endpoint;
        }
    }
    endpoint.socketPath = folder + u'/' + endpoint.busName;
    return endpoint;
}

SingleInstance::SingleInstance(Endpoint endpoint)
    : m_endpoint(std::move(endpoint))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    if (m_bus) {
        m_bus->unregisterService(m_endpoint.busName);
        m_bus->unregisterObject(objectPath.toString());
        m_bus.reset();
        // The bus answers the calls still waiting on this connection with an error.
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    m_busObject.reset();
    if (m_server) {
        m_server->close(); // removes the socket file
        m_server.reset();
    }
    m_socketLock = FileDescriptor();
}

bool SingleInstance::claim()
{
    m_problem.clear();
    if (const auto address = sessionBusAddress()) {
        if (const auto first = claimBusAt(*address)) {
            if (!*first)
                return false;
            // The socket too: a launch without this session bus (a shell with none, or another)
            // finds the instance there instead of becoming a second one. Whoever holds it is an
            // instance that started without the bus, and stays the only one.
            const QString problem = m_problem;
            if (claimSocket()) {
                m_problem = problem;
                return true;
            }
            release();
            return false;
        }
    }
    return claimSocket();
}

SingleInstance::Start SingleInstance::claimOrHandOver(const InstanceMessage& message,
                                                     const Sender& send, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (claim())
            return Start::first;
        const Delivery delivery = send(message);
        if (delivery == Delivery::delivered)
            return Start::handedOver;
        // A message that timed out or lost its answer may still have arrived, and sent again it
        // would be acted on twice: only a claim given up meanwhile lets this launch go on.
        if (delivery != Delivery::noneRunning)
            return claim() ? Start::first : Start::failed;
    }
    return Start::failed;
}

bool SingleInstance::isServing() const
{
    return m_bus.has_value() || (m_server && m_server->isListening());
}

std::optional<bool> SingleInstance::claimBusAt(const QString& address)
{
    m_connectionName = uniqueConnectionName();
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        m_problem = bus.lastError().message();
        QDBusConnection::disconnectFromBus(m_connectionName);
        return std::nullopt;
    }
    m_busObject = std::make_unique<SingleInstanceBusObject>(*this);
    bus.registerObject(objectPath.toString(), m_busObject.get(), QDBusConnection::ExportAllSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(m_endpoint.busName,
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_bus = bus;
        return true;
    }
    bus.unregisterObject(objectPath.toString());
    m_busObject.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (reply.isValid())
        return false;
    m_problem = reply.error().message();
    return std::nullopt;
}

bool SingleInstance::claimSocket()
{
    if (m_endpoint.socketPath.isEmpty()) {
        m_problem = m_endpoint.problem;
        return true;
    }
    const QString lockPath = lockPathFor(m_endpoint.socketPath);
    FileDescriptor lock(
        ::open(encoded(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (!lock.isValid() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        m_problem = lockPath + QStringLiteral(" cannot be used");
        return true;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Whoever made a socket file left behind would hold the lock, so it is stale.
    if (const auto ours = isOurSocket(m_endpoint.socketPath)) {
        if (!*ours) {
            m_problem = m_endpoint.socketPath + QStringLiteral(" belongs to someone else");
            return true;
        }
        ::unlink(encoded(m_endpoint.socketPath).constData());
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_endpoint.socketPath)) {
        m_problem = server->errorString();
        return true;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                     [this] { acceptConnections(); });
    m_server = std::move(server);
    m_socketLock = std::move(lock);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    // A frame arrives in pieces; wait until all of it is there.
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 length = 0;
    QDataStream(socket->peek(sizeof(quint32))) >> length;
    if (length > InstanceMessage::maximumFrameBody) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32)) + length)
        return;
    socket->skip(sizeof(quint32));
    const auto message = InstanceMessage::fromFrameBody(socket->read(length));
    const bool taken = message && deliver(*message) == Answer::taken;
    socket->putChar(taken ? ack : nak);
    // Written now: the sender waits for this byte, and the loop may not run again before a quit.
    socket->flush();
    socket->disconnectFromServer();
}

SingleInstance::Answer SingleInstance::deliver(const InstanceMessage& message)
{
    switch (message.kind) {
    case InstanceMessage::Kind::activate:
        if (onActivate)
            onActivate(message.platformData);
        break;
    case InstanceMessage::Kind::action:
        if (onAction)
            return onAction(message.name, message.parameters, message.platformData);
        break;
    case InstanceMessage::Kind::open:
        if (onOpen)
            onOpen(message.uris);
        break;
    }
    return Answer::taken;
}

SingleInstance::Delivery SingleInstance::send(const InstanceMessage& message,
                                              std::chrono::milliseconds timeout,
                                              const Endpoint& endpoint)
{
    if (const auto address = sessionBusAddress()) {
        if (const auto delivery = sendOverBus(*address, message, endpoint.busName, timeout))
            return *delivery;
    }
    return sendOverSocket(endpoint.socketPath, message, timeout);
}

#include "SingleInstance.moc"

// Only the application's tests have QtDBus.
#ifdef QUENDRIL_GUI_TESTS

#include "FakeShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMetaObject>

namespace {

// The bus name and object path the code under test calls; the service name is claimed only after
// the object is registered, in the constructor.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Counts constructed portals so each one opens a connection under a name of its own, since
// connecting again under an existing name would hand back that same connection.
int instances = 0;

// Turns the caller's unique bus name into the part the request and session paths carry: ":1.42"
// loses its leading colon and its dots become underscores, giving "1_42".
QString senderPart(const QDBusMessage& message)
{
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    return sender;
}

} // namespace

// Writes a shortcut as a structure of its id and options map; the read below must take the fields
// in this same order.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcutsPortal::Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument,
                                FakeShortcutsPortal::Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

// Opens a session-bus connection of its own, so calls reach the fake from a different sender than
// the test's default connection. The metatypes are registered before anything can arrive. Serving
// needs all three steps, and SubPath also routes the request and session paths below the portal
// path here.
FakeShortcutsPortal::FakeShortcutsPortal()
    : m_name(QStringLiteral("fake-shortcuts-portal-%1").arg(++instances))
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name))
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    m_serving = m_bus.isConnected() &&
                m_bus.registerVirtualObject(portalPath, this, QDBusConnection::SubPath) &&
                m_bus.registerService(portalService);
}

// Undoes the constructor: gives up the name, removes the object tree, then closes the named
// connection.
FakeShortcutsPortal::~FakeShortcutsPortal()
{
    m_bus.unregisterService(portalService);
    m_bus.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_name);
}

void FakeShortcutsPortal::activate(const QString& session, const QString& id)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, shortcutsInterface, QStringLiteral("Activated"));
    // The Activated arguments are the session handle, the shortcut id, a timestamp of 0 and an
    // empty options map.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << quint64(0) << QVariantMap();
    m_bus.send(signal);
}

QString FakeShortcutsPortal::introspect(const QString&) const
{
    // Names the interface without listing its methods.
    return QStringLiteral("<interface name=\"org.freedesktop.portal.GlobalShortcuts\"/>");
}

bool FakeShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    // Called on the bus's thread; the records are read by the test on the main thread.
    QMetaObject::invokeMethod(
        this, [this, message] { handle(message); }, Qt::QueuedConnection);
    // Claims every message at once; its reply is sent later by `handle`, on the main thread.
    return true;
}

// Emits the Response signal from the request path with the result code, where 0 is success, and
// its results.
void FakeShortcutsPortal::respond(const QString& requestPath, uint response,
                                  const QVariantMap& results)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal << response << results;
    m_bus.send(signal);
}

void FakeShortcutsPortal::handle(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    const QString member = message.member();
    // Session paths lie below the portal path, so Close reaches this object through the SubPath
    // registration; it is recorded and acknowledged.
    if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
        closedSessions << message.path();
        m_bus.send(message.createReply());
        return;
    }
    // Outside the Session and GlobalShortcuts interfaces, every call is answered with
    // UnknownMethod.
    if (message.interface() != shortcutsInterface) {
        m_bus.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
        return;
    }
    if (member == u"CreateSession" && arguments.size() == 1) {
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments[0]);
        // Builds the request path from the caller and its handle_token. For example, sender ":1.7"
        // with token "t1" gives "/org/freedesktop/portal/desktop/request/1_7/t1"; the session path
        // is built the same way from session_handle_token.
        const QString request = portalPath + u"/request/" + senderPart(message) + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        const QString session = portalPath + u"/session/" + senderPart(message) + u'/' +
                                options.value(QStringLiteral("session_handle_token")).toString();
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Only a successful create is recorded as a session and returns its handle; a failing code
        // returns an empty result map.
        if (createResponse == 0)
            sessions << session;
        respond(request, createResponse,
                createResponse == 0 ? QVariantMap{{QStringLiteral("session_handle"), session}}
                                    : QVariantMap());
        return;
    }
    // The four arguments are the session handle, the shortcuts, a parent window and the options,
    // so handle_token is read from index 3.
    if (member == u"BindShortcuts" && arguments.size() == 4) {
        ++bindCalls;
        boundSession = arguments[0].value<QDBusObjectPath>().path();
        bound = qdbus_cast<QList<Shortcut>>(arguments[1]);
        QList<Shortcut> answered;
        for (const Shortcut& shortcut : std::as_const(bound)) {
            if (leftOut.contains(shortcut.id))
                continue;
            QVariantMap options{{QStringLiteral("description"),
                                 shortcut.options.value(QStringLiteral("description"))}};
            // Every answered shortcut keeps its description. When triggers are described, those in
            // `withoutTrigger` get empty text and the rest echo their preferred trigger.
            if (describesTriggers) {
                options.insert(
                    QStringLiteral("trigger_description"),
                    withoutTrigger.contains(shortcut.id)
                        ? QString()
                        : shortcut.options.value(QStringLiteral("preferred_trigger")).toString());
            }
            answered << Shortcut{shortcut.id, options};
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments[3]);
        const QString request = portalPath + u"/request/" + senderPart(message) + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // The reply carrying the request path goes out before the Response. The shortcut list is
        // attached only when the bind succeeds and `listsShortcuts` is set.
        respond(request, bindResponse,
                bindResponse == 0 && listsShortcuts
                    ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(answered)}}
                    : QVariantMap());
        return;
    }
    // Other GlobalShortcuts members, and known members with the wrong number of arguments, are
    // refused as InvalidArgs.
    m_bus.send(
        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), member));
}

#endif

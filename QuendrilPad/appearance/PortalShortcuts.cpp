/*
 * Binds global shortcuts through the desktop's GlobalShortcuts portal over D-Bus. bind starts a
 * two-step exchange: CreateSession, then BindShortcuts once CreateSession's Response gives a
 * session handle. Each step goes through request, which watches that request's Response signal.
 * onResponse advances m_stage and reports an Outcome through the stored callback via finish. close
 * cancels it all: it bumps m_generation so late method replies are ignored, drops both signal
 * connections and closes the session. After a bound outcome, onActivated runs the action whose id
 * the portal reports for this session.
 */
#include "QuendrilPad/appearance/PortalShortcuts.h"

#include "QuendrilPad/appearance/HotKey.h"
#include "QuendrilPad/base/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

#include <utility>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// One element of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

// Writes the (sa{sv}) structure. Field order must match the signature and is the same in
// operator>>.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

bool meansNotOffered(const QString& errorName)
{
    // D-Bus errors saying the portal service or its interface is absent. The caller reports these
    // as notOffered rather than failed.
    static const QStringList names{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
    };
    return names.contains(errorName);
}

QString keyName(quint32 keyCode)
{
    const auto symbol = HotKey::keysym(keyCode);
    if (!symbol)
        return {};
    // Space is named "space". Keysyms from 0xffbe up count as F-keys from there (0xffbe gives F1,
    // 0xffbf gives F2). Any other keysym becomes the single character with that code. An unknown
    // key code gives an empty name.
    if (*symbol == u' ')
        return QStringLiteral("space");
    if (*symbol >= 0xffbe)
        return u'F' + QString::number(*symbol - 0xffbe + 1);
    return QString(QChar(char16_t(*symbol)));
}

} // namespace

// Lets QVariant and qdbus_cast hold PortalShortcut, which the registration in the constructor
// needs.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// The shortcuts of BindShortcuts' answer that have keys. A backend may leave the trigger
// undescribed; one it describes as nothing is bound to no keys.
QStringList boundIdsOf(const QVariantMap& results)
{
    QStringList ids;
    const auto shortcuts =
        qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    for (const PortalShortcut& shortcut : shortcuts) {
        const QVariant trigger = shortcut.options.value(QStringLiteral("trigger_description"));
        if (!trigger.isValid() || !trigger.toString().isEmpty())
            ids << shortcut.id;
    }
    return ids;
}

} // namespace

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // The static initializer runs the D-Bus type registration once per process, however many
    // instances are made.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

PortalShortcuts::~PortalShortcuts()
{
    // Closes the session and drops the signal connections so no signal still targets this object.
    close();
}

QString PortalShortcuts::trigger(const KeyCombo& combo)
{
    // Modifiers come in a fixed order, CTRL, ALT, SHIFT, LOGO, then the key name; the option bit
    // maps to ALT and the command bit to LOGO. For example, control, shift and F5 give
    // CTRL+SHIFT+F5.
    QStringList parts;
    const quint32 bits = combo.carbonModifiers();
    if (bits & KeyCombo::controlBit)
        parts << QStringLiteral("CTRL");
    if (bits & KeyCombo::optionBit)
        parts << QStringLiteral("ALT");
    if (bits & KeyCombo::shiftBit)
        parts << QStringLiteral("SHIFT");
    if (bits & KeyCombo::commandBit)
        parts << QStringLiteral("LOGO");
    parts << keyName(combo.keyCode());
    return parts.join(u'+');
}

void PortalShortcuts::bind(std::vector<Shortcut> shortcuts, std::function<void(Outcome)> done)
{
    // Any earlier exchange or session is closed first, and its pending callback is dropped without
    // being called, so only the newest bind reports. The handle token fixes the request path that
    // is watched; the other token names the session.
    close();
    m_shortcuts = std::move(shortcuts);
    m_done = std::move(done);
    m_stage = Stage::creatingSession;
    const QString token = nextToken();
    request(QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("handle_token"), token},
                         {QStringLiteral("session_handle_token"), nextToken()}}},
            token);
}

void PortalShortcuts::close()
{
    // Replies to requests already sent see a different generation and return early. m_done is
    // cleared without being called.
    ++m_generation;
    unwatchRequest();
    m_stage = Stage::idle;
    m_done = {};
    m_bound = false;
    m_boundIds.clear();
    if (m_session.isEmpty())
        return;
    // Activated is disconnected only when a session exists, because it is connected only after one
    // was created.
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"),
                     this, SLOT(onActivated(QDBusMessage)));
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_session, sessionInterface,
                                                   QStringLiteral("Close")));
    m_session.clear();
}

QString PortalShortcuts::requestPath(const QString& token) const
{
    // The portal's documented request path, so the Response can be watched before it is sent.
    QString sender = m_bus.baseService().mid(1);
    // mid(1) drops the leading ':' of the unique name, and dots become underscores. For example,
    // :1.42 with token t gives /org/freedesktop/portal/desktop/request/1_42/t.
    sender.replace(u'.', u'_');
    return portalPath + u"/request/" + sender + u'/' + token;
}

QString PortalShortcuts::nextToken()
{
    // Gives tokens such as quendrilpad3_12345. The counter keeps each object's tokens distinct,
    // and the random part below 2^30 makes a clash with another process's token unlikely.
    return u"quendrilpad" + QString::number(++m_counter) + u'_' +
           QString::number(QRandomGenerator::global()->bounded(1u << 30));
}

void PortalShortcuts::request(const QString& method, QList<QVariant> arguments,
                              const QString& token)
{
    unwatchRequest();
    m_requestPath = requestPath(token);
    // Connects before sending the call, so a Response that arrives before the method reply is not
    // missed.
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const int generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, method] {
        watcher->deleteLater();
        // The generation captured at send time differs after close or a new bind, so a stale reply
        // does nothing.
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            Log::write(LogCategory::app,
                       u"portal shortcuts: " + method + u" failed: " + reply.error().name());
            finish(meansNotOffered(reply.error().name()) ? Outcome::notOffered : Outcome::failed);
            return;
        }
        // A portal that ignores the handle token answers on a path of its own.
        const QString path = reply.value().path();
        if (path != m_requestPath) {
            unwatchRequest();
            m_requestPath = path;
            m_bus.connect(portalService, m_requestPath, requestInterface,
                          QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        }
    });
}

void PortalShortcuts::unwatchRequest()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"),
                     this, SLOT(onResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalShortcuts::onResponse(const QDBusMessage& message)
{
    // Ignores other paths and short argument lists. The watch is dropped before handling, so each
    // request is answered at most once.
    if (message.path() != m_requestPath || message.arguments().size() < 2)
        return;
    unwatchRequest();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // Any nonzero response code ends with refused, which closes the session.
    if (response != 0) {
        Log::write(LogCategory::app,
                   u"portal shortcuts: refused with response " + QString::number(response));
        finish(Outcome::refused);
        return;
    }
    if (m_stage == Stage::creatingSession) {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle is accepted either as an object path or as a string.
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                         : handle.toString();
        if (m_session.isEmpty()) {
            finish(Outcome::failed);
            return;
        }
        // Activated is connected only now that m_session exists to filter on.
        m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"),
                      this, SLOT(onActivated(QDBusMessage)));
        bindShortcuts();
        return;
    }
    if (m_stage == Stage::binding) {
        // A bound outcome keeps the session open, so Activated signals keep arriving.
        m_bound = true;
        if (results.contains(QStringLiteral("shortcuts"))) {
            m_boundIds = boundIdsOf(results);
        } else {
            // An answer that lists nothing says nothing either way; it used to mean all bound.
            for (const Shortcut& shortcut : m_shortcuts)
                m_boundIds << shortcut.id;
        }
        finish(Outcome::bound);
    }
}

void PortalShortcuts::bindShortcuts()
{
    m_stage = Stage::binding;
    QList<PortalShortcut> list;
    for (const Shortcut& shortcut : m_shortcuts) {
        // preferred_trigger is sent only when the shortcut has one. The empty string passed after
        // the list is the parent window argument.
        QVariantMap options{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            options.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        list << PortalShortcut{shortcut.id, options};
    }
    const QString token = nextToken();
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(list), QString(),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token);
}

void PortalShortcuts::finish(Outcome outcome)
{
    // The callback is taken out first, so the close below cannot drop it, and a callback that
    // calls bind again installs a new one that this call does not overwrite.
    std::function<void(Outcome)> done = std::exchange(m_done, {});
    m_stage = Stage::idle;
    if (outcome != Outcome::bound) {
        close();
    }
    if (done)
        done(outcome);
}

void PortalShortcuts::onActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!m_bound || arguments.size() < 2)
        return;
    // Activated comes from the portal's shared object for every session, so the session path is
    // compared with m_session.
    if (arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    const QString id = arguments.at(1).toString();
    // A copy, since the action may bind anew and replace the list.
    std::function<void()> action;
    for (const Shortcut& shortcut : m_shortcuts) {
        // There is no break, so if ids repeat, the last matching shortcut's action runs.
        if (shortcut.id == id)
            action = shortcut.action;
    }
    if (action)
        action();
}

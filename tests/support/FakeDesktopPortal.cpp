/*
 * Implements the fake portal. The constructor exports this object's slots and signals at the
 * portal path and then claims the service name. The destructor gives up the name only if it got
 * it. Read and ReadOne share value for the lookup and the read count, and differ only in how
 * deeply they wrap the answer.
 */
#include "FakeDesktopPortal.h"

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

} // namespace

FakeDesktopPortal::FakeDesktopPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    // The signal's argument type must be known before its first emission is relayed.
    qRegisterMetaType<QDBusVariant>();
    m_bus.registerObject(path, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_registered = m_bus.registerService(service);
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    if (m_registered)
        m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
}

void FakeDesktopPortal::setColorScheme(std::optional<uint> scheme)
{
    m_scheme = scheme;
    if (scheme)
        emit SettingChanged(appearance, colorScheme, QDBusVariant(*scheme));
}

std::optional<QVariant> FakeDesktopPortal::value(const QString& group, const QString& key)
{
    // Counted first, so calls a hung portal leaves unanswered still show in readCount.
    ++m_reads;
    if (!m_answering) {
        // Marks the reply as coming later, but none is ever sent, so the caller waits until its
        // own timeout.
        setDelayedReply(true);
        return std::nullopt;
    }
    // Any other setting, or a cleared scheme, gets the portal's NotFound error. Once an error
    // reply is sent, Qt ignores the slot's return value.
    if (group != appearance || key != colorScheme || !m_scheme) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return std::nullopt;
    }
    return QVariant(*m_scheme);
}

QDBusVariant FakeDesktopPortal::Read(const QString& group, const QString& key)
{
    const auto found = value(group, key);
    // Read answers a variant that holds a variant holding the scheme, so a client must unwrap
    // twice. ReadOne wraps it only once.
    return found ? QDBusVariant(QVariant::fromValue(QDBusVariant(*found))) : QDBusVariant();
}

QDBusVariant FakeDesktopPortal::ReadOne(const QString& group, const QString& key)
{
    const auto found = value(group, key);
    return found ? QDBusVariant(*found) : QDBusVariant();
}

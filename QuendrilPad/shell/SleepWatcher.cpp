/*
 * Turns logind's PrepareForSleep signal into the onWillSleep and onDidWake callbacks and keeps a
 * delay inhibitor lock between them. start subscribes and asks for the first lock. A sleep notice
 * runs onWillSleep and only then drops the lock, so logind's delay lasts until the save is done. A
 * wake notice runs onDidWake and asks for the lock again. Inhibit answers arrive asynchronously
 * and are matched against a request counter, so one that is late or arrives during sleep is
 * dropped.
 */
#include "QuendrilPad/shell/SleepWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SleepWatcher::SleepWatcher(QDBusConnection systemBus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(systemBus))
{
}

SleepWatcher::~SleepWatcher()
{
    if (m_listening)
        m_bus.disconnect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"),
                         this, SLOT(prepareForSleep(bool)));
}

void SleepWatcher::start()
{
    if (m_listening || !m_bus.isConnected())
        return;
    m_listening =
        m_bus.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"),
                      this, SLOT(prepareForSleep(bool)));
    if (m_listening)
        takeInhibitor();
}

void SleepWatcher::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        m_sleeping = true;
        // Raising the counter makes any Inhibit answer still in flight stale, so it cannot take a
        // lock while the system sleeps.
        ++m_inhibitRequest;
        if (onWillSleep)
            onWillSleep();
        m_inhibitor.reset();
    } else {
        m_sleeping = false;
        if (onDidWake)
            onDidWake();
        takeInhibitor();
    }
}

void SleepWatcher::takeInhibitor()
{
    // Nothing is asked for while a lock is held, so at most one is kept.
    if (m_inhibitor.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(login1, managerPath, managerInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quendril Pad")
         << QStringLiteral("Saving sheets") << QStringLiteral("delay");
    // Each call takes the next number, and its answer counts only while the counter still equals
    // it: asked as 3, a sleep notice makes it 4, and answer 3 is dropped.
    const quint64 request = ++m_inhibitRequest;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Without logind (or when it refuses) there is simply no lock.
        if (reply.isError() || request != m_inhibitRequest || m_sleeping)
            return;
        // Ours to keep: the reply's own copy closes with it.
        FileDescriptor lock(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
        if (!lock.isValid())
            return;
        m_inhibitor = std::move(lock);
        if (onInhibitorTaken)
            onInhibitorTaken();
    });
}

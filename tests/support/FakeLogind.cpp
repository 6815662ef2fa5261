/*
 * Implements the fake logind. Inhibit records each call and returns the write end of a new pipe.
 * It keeps the read end under a QSocketNotifier at a fixed index in m_locks. When that notifier
 * fires with nothing to read, the lock is released: its slot is emptied, the release count rises
 * and onChange runs. The destructor closes any read ends still held.
 */
#include "FakeLogind.h"

#include <QSocketNotifier>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");

} // namespace

FakeLogind::FakeLogind(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    m_bus.registerObject(path, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_registered = m_bus.registerService(service);
}

FakeLogind::~FakeLogind()
{
    if (m_registered)
        m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
    for (const auto& lock : m_locks) {
        if (lock)
            ::close(int(lock->socket()));
    }
}

int FakeLogind::heldLocks() const
{
    return int(std::count_if(m_locks.begin(), m_locks.end(),
                             [](const auto& lock) { return lock != nullptr; }));
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode)
{
    m_calls.append({what, who, why, mode});
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    // The caller's end goes out with the reply (as a copy); ours must not keep it open.
    QDBusUnixFileDescriptor handedOut(ends[1]);
    ::close(ends[1]);

    // Slots are emptied but never erased, so this index stays valid for the notifier's lifetime.
    const size_t index = m_locks.size();
    auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    // Readable with nothing to read: every copy of the other end is closed.
    connect(notifier.get(), &QSocketNotifier::activated, this, [this, index] {
        const int fd = int(m_locks[index]->socket());
        char byte;
        // Data read means a write, not a close. Only end-of-file or an error counts as a release.
        if (::read(fd, &byte, 1) > 0)
            return;
        m_locks[index]->setEnabled(false);
        // Not deleted while it is still emitting.
        m_locks[index].release()->deleteLater();
        ::close(fd);
        ++m_released;
        if (onChange)
            onChange();
    });
    m_locks.push_back(std::move(notifier));
    // Runs after the notifier is stored, so heldLocks already counts the new lock.
    if (onChange)
        onChange();
    return handedOut;
}

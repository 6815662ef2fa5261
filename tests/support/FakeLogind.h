#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// logind's sleep side: it owns org.freedesktop.login1 on `bus` and serves Inhibit and the
// PrepareForSleep signal at /org/freedesktop/login1 while it lives. Each Inhibit hands out one
// end of a pipe, as logind does, so that a lock counts as released when every copy of it is
// closed.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct InhibitCall {
        QString what, who, why, mode;
        bool operator==(const InhibitCall&) const = default;
    };

    explicit FakeLogind(QDBusConnection bus = QDBusConnection::systemBus());
    ~FakeLogind() override;

    [[nodiscard]] bool isRegistered() const { return m_registered; }

    // Emits PrepareForSleep(true) ("sleep") or PrepareForSleep(false) ("wake").
    void sleep() { emit PrepareForSleep(true); }
    void wake() { emit PrepareForSleep(false); }

    [[nodiscard]] const QList<InhibitCall>& inhibitCalls() const { return m_calls; }
    // Locks handed out and not yet released.
    [[nodiscard]] int heldLocks() const;
    [[nodiscard]] int releasedLocks() const { return m_released; }

    // After each Inhibit call and each release.
    std::function<void()> onChange;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

signals:
    void PrepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QList<InhibitCall> m_calls;
    std::vector<std::unique_ptr<QSocketNotifier>> m_locks; // our end of each lock
    int m_released = 0;
};

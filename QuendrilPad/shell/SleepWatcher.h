#pragma once

#include "QuendrilCore/base/FileDescriptor.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

// The system's sleep and wake, from logind's PrepareForSleep on the system bus. A delay inhibitor
// lock is held while awake, so that the machine waits for `onWillSleep` (which saves everything)
// before it sleeps; the lock is let go once `onWillSleep` has run and taken again after the wake.
// Without logind nothing happens and nothing is reported. Main thread only.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    explicit SleepWatcher(QDBusConnection systemBus = QDBusConnection::systemBus(),
                          QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Listens for PrepareForSleep and asks for the lock (without waiting for the answer).
    void start();

    // Whether the delay lock is held now.
    [[nodiscard]] bool holdsInhibitor() const { return m_inhibitor.isValid(); }

    std::function<void()> onWillSleep;
    std::function<void()> onDidWake;
    // Each time a lock arrives (tests wait for it).
    std::function<void()> onInhibitorTaken;

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();

    QDBusConnection m_bus;
    bool m_listening = false;
    bool m_sleeping = false;
    // Answers to an Inhibit call that arrive after a newer one was asked for are dropped.
    quint64 m_inhibitRequest = 0;
    FileDescriptor m_inhibitor;
};

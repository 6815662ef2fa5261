#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>

// The accessibility bus and its registry on the session bus (a test's private one), as a desktop
// starts them for a screen reader.
class AccessibilityBus {
public:
    AccessibilityBus()
    {
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                         {QStringLiteral("--launch-immediately")});
        const auto registered = [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.a11y.Bus"));
        };
        if (!QTest::qWaitFor(registered, 10000))
            return;
        m_registry.start(QStringLiteral("/usr/libexec/at-spi2-registryd"), {});
        m_registry.waitForStarted();
    }
    ~AccessibilityBus()
    {
        for (QProcess* process : {&m_registry, &m_launcher}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
        }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

private:
    QProcess m_launcher;
    QProcess m_registry;
};

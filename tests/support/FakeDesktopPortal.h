#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// The desktop portal's Settings interface as far as the appearance goes: it owns
// org.freedesktop.portal.Desktop on `bus` and serves /org/freedesktop/portal/desktop while it
// lives. Read answers the colour scheme wrapped twice, as the real portal does.
class FakeDesktopPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeDesktopPortal(QDBusConnection bus = QDBusConnection::sessionBus());
    ~FakeDesktopPortal() override;

    // Whether it got the name (another owner keeps it otherwise).
    [[nodiscard]] bool isRegistered() const { return m_registered; }

    // Changes the scheme and emits SettingChanged; none makes Read answer NotFound.
    void setColorScheme(std::optional<uint> scheme);
    // A portal that never answers Read, as a hung one.
    void setAnswering(bool answering) { m_answering = answering; }
    [[nodiscard]] int readCount() const { return m_reads; }

public slots:
    QDBusVariant Read(const QString& group, const QString& key);
    QDBusVariant ReadOne(const QString& group, const QString& key);

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<QVariant> value(const QString& group, const QString& key);

    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_answering = true;
    int m_reads = 0;
    std::optional<uint> m_scheme = 0u;
};

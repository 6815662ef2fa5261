#pragma once

// What a screen reader sees of this process: the accessibility bus on the test's private session
// bus, and tests/support/atspi_client.py, which reads our windows over it with pyatspi.

#include "AccessibilityBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace AtspiClient {

inline const QString script = QStringLiteral(QUENDRIL_SOURCE_DIR "/tests/support/atspi_client.py");

// One answer of the client about this process: `command` is "controls", "tabs" or "list"
// with the list's name.
inline QJsonDocument ask(const char* command, const QStringList& arguments = {})
{
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{script, QString::number(QCoreApplication::applicationPid()),
                             QLatin1String(command)} +
                     arguments);
    // The client's calls are answered by this event loop, so it runs while waiting.
    if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60000)) {
        client.kill();
        client.waitForFinished();
    }
    const QJsonDocument answer = QJsonDocument::fromJson(client.readAllStandardOutput());
    EXPECT_FALSE(answer.isNull()) << client.readAllStandardError().toStdString();
    return answer;
}

// The client listening to events of this process, as a screen reader does; each event is
// compact JSON {"type", "role", "name", "detail1"}, so that a failure reads as text.
class Listener {
public:
    explicit Listener(const QStringList& events)
    {
        QObject::connect(&m_client, &QProcess::readyReadStandardOutput, [this] {
            while (m_client.canReadLine()) {
                const QByteArray line = m_client.readLine().trimmed();
                if (QJsonDocument::fromJson(line).object().value(QLatin1String("ready")).toBool())
                    m_ready = true;
                else
                    heard << QString::fromUtf8(line);
            }
        });
        m_client.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{script, QString::number(QCoreApplication::applicationPid()),
                                   QStringLiteral("listen")} +
                           events);
    }
    ~Listener()
    {
        m_client.closeWriteChannel();
        if (!m_client.waitForFinished(5000))
            m_client.kill();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Waits until events come through: the registry tells the application of a new listener
    // on its own time, so `poke` is repeated until one is heard.
    bool hears(const std::function<void(int)>& poke)
    {
        if (!QTest::qWaitFor([this] { return m_ready; }, 30000))
            return false;
        for (int i = 0; i < 100 && heard.isEmpty(); ++i) {
            poke(i);
            QTest::qWait(100);
        }
        const bool any = !heard.isEmpty();
        QTest::qWait(300); // the last pokes' events
        heard.clear();
        return any;
    }

    static QString event(const char* type, const char* role, const QString& name, int detail1)
    {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                                      {QStringLiteral("role"), QLatin1String(role)},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("detail1"), detail1}})
                .toJson(QJsonDocument::Compact));
    }

    QStringList heard;

private:
    QProcess m_client;
    bool m_ready = false;
};

} // namespace AtspiClient

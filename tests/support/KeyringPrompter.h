#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <gtest/gtest.h>

// The keyring's unlock prompt for tests inside tests/support/with-keyring: a prompter that shows
// the prompt to nobody, and the user's answer given later through the daemon's own call.
namespace KeyringPrompter {

inline const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// Takes the unlock prompt and shows it to nobody, as a prompt window does while the user has not
// typed yet: the keyring waits for an answer that does not come. Register it at
// "/org/gnome/keyring/Prompter" under the name "org.gnome.keyring.SystemPrompter".
class Quiet : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.append(message.member());
        connection.send(message.createReply());
        return true;
    }

    QStringList calls;
};

// The unlock call of the login keyring with its password, with no prompt, as the user typing it
// would; send it with `asyncCall`, or with `call` from another thread.
inline QDBusMessage unlockLoginKeyring(QDBusConnection bus)
{
    QDBusMessage open = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    const auto session = opened.arguments().value(1).value<QDBusObjectPath>();

    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << qgetenv("QUENDRIL_KEYRING_PASSWORD")
           << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(loginCollection)) << QVariant::fromValue(secret);
    return unlock;
}

} // namespace KeyringPrompter

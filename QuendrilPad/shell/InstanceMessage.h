#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// What a second launch asks of the running instance: the three calls of
// org.freedesktop.Application. The same record travels over the session bus and, without a bus,
// as one frame over the instance's local socket.
struct InstanceMessage {
    enum class Kind : quint8 { activate = 1, action = 2, open = 3 };

    Kind kind = Kind::activate;
    QString name;             // action: its name, passed through as sent
    QVariantList parameters;  // action: e.g. the text of "new-text"
    QStringList uris;         // open
    QVariantMap platformData; // "activation-token", "desktop-startup-id"

    bool operator==(const InstanceMessage&) const = default;

    // Each carries the launching process's activation tokens (`ActivationToken::fromEnvironment`).
    [[nodiscard]] static InstanceMessage activate();
    [[nodiscard]] static InstanceMessage action(QString name, QVariantList parameters = {});
    [[nodiscard]] static InstanceMessage open(QStringList uris);

    // A frame: a 32-bit big-endian length, then the fields. `fromFrameBody` takes the bytes after
    // the length and refuses anything that is not exactly one well-formed message.
    [[nodiscard]] QByteArray toFrame() const;
    [[nodiscard]] static std::optional<InstanceMessage> fromFrameBody(const QByteArray& body);

    // Bodies larger than this are refused before they are read.
    static constexpr quint32 maximumFrameBody = 16 * 1024 * 1024;
};

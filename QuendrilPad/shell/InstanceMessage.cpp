#include "QuendrilPad/shell/InstanceMessage.h"

#include "QuendrilPad/shell/ActivationToken.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr quint8 frameVersion = 1;
constexpr auto streamVersion = QDataStream::Qt_6_4;

} // namespace

InstanceMessage InstanceMessage::activate()
{
    InstanceMessage message;
    message.platformData = ActivationToken::fromEnvironment();
    return message;
}

InstanceMessage InstanceMessage::action(QString name, QVariantList parameters)
{
    InstanceMessage message;
    message.kind = Kind::action;
    message.name = std::move(name);
    message.parameters = std::move(parameters);
    message.platformData = ActivationToken::fromEnvironment();
    return message;
}

InstanceMessage InstanceMessage::open(QStringList uris)
{
    InstanceMessage message;
    message.kind = Kind::open;
    message.uris = std::move(uris);
    message.platformData = ActivationToken::fromEnvironment();
    return message;
}

QByteArray InstanceMessage::toFrame() const
{
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        out << frameVersion << quint8(kind) << name << parameters << uris << platformData;
    }
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(body.size());
    frame.append(body);
    return frame;
}

std::optional<InstanceMessage> InstanceMessage::fromFrameBody(const QByteArray& body)
{
    QDataStream in(body);
    in.setVersion(streamVersion);
    quint8 version = 0;
    quint8 kind = 0;
    InstanceMessage message;
    in >> version >> kind >> message.name >> message.parameters >> message.uris >>
        message.platformData;
    if (in.status() != QDataStream::Ok || !in.atEnd() || version != frameVersion)
        return std::nullopt;
    if (kind < quint8(Kind::activate) || kind > quint8(Kind::open))
        return std::nullopt;
    message.kind = Kind(kind);
    return message;
}

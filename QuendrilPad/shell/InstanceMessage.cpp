/*
 * Encodes and decodes the messages one instance sends to another: activate, run a named action
 * with parameters, or open URIs. Each message carries the activation token taken from the
 * environment. `toFrame` writes a QDataStream body behind its 32-bit length. `fromFrameBody` reads
 * a body whose length prefix was already removed. It accepts the body only with the expected
 * version, a known kind, only string and boolean values, and no bytes left over.
 */
#include "QuendrilPad/shell/InstanceMessage.h"

#include "QuendrilPad/shell/ActivationToken.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>

namespace {

// Written first in every body; a body of any other version is rejected.
constexpr quint8 frameVersion = 1;
// Both directions pin the stream format, so the layout does not depend on the default of the Qt
// build each process runs.
constexpr auto streamVersion = QDataStream::Qt_6_4;

// The bytes come from another process, so only the types a message holds are read: strings,
// booleans, and flat lists and maps of them, in the layout QDataStream writes. Qt's own readers
// would take any variant (lists nested until the stack runs out, images) and reserve whatever
// count a list claims.
bool readValue(QDataStream& in, QVariant& value)
{
    quint32 type = 0;
    qint8 isNull = 0;
    in >> type >> isNull;
    if (type == QMetaType::QString) {
        QString text;
        in >> text;
        value = text;
    } else if (type == QMetaType::Bool) {
        bool flag = false;
        in >> flag;
        value = flag;
    } else {
        return false;
    }
    return in.status() == QDataStream::Ok;
}

template <typename ReadOne> bool readEach(QDataStream& in, const ReadOne& readOne)
{
    quint32 count = 0;
    in >> count;
    // The loop also ends once the stream fails, so a claimed count far beyond the data stops at
    // the first read past the end.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        if (!readOne())
            return false;
    }
    return in.status() == QDataStream::Ok;
}

bool readList(QDataStream& in, QVariantList& list)
{
    return readEach(in, [&] {
        QVariant value;
        if (!readValue(in, value))
            return false;
        list.append(value);
        return true;
    });
}

bool readStrings(QDataStream& in, QStringList& strings)
{
    return readEach(in, [&] {
        QString text;
        in >> text;
        strings.append(text);
        return in.status() == QDataStream::Ok;
    });
}

bool readMap(QDataStream& in, QVariantMap& map)
{
    return readEach(in, [&] {
        QString key;
        QVariant value;
        in >> key;
        if (!readValue(in, value))
            return false;
        map.insert(key, value);
        return true;
    });
}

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
    // QDataStream writes big-endian by default, so a 10-byte body becomes a 14-byte frame starting
    // 00 00 00 0A.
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
    in >> version >> kind >> message.name;
    // Any of these rejects the whole message: a read error, a version other than 1, a value of
    // another type, or bytes left after the map.
    if (in.status() != QDataStream::Ok || version != frameVersion ||
        !readList(in, message.parameters) || !readStrings(in, message.uris) ||
        !readMap(in, message.platformData) || !in.atEnd())
        return std::nullopt;
    // A kind byte outside the range from activate to open is rejected as well.
    if (kind < quint8(Kind::activate) || kind > quint8(Kind::open))
        return std::nullopt;
    message.kind = Kind(kind);
    return message;
}

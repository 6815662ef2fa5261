/*
 * Checks the framing of InstanceMessage: toFrame gives a four-byte length and then a body, and
 * fromFrameBody must rebuild an equal message from that body. It must also return nullopt for a
 * body that is empty, short, padded, of unknown kind or version, or carries parameters other than
 * strings and booleans. actionBody and nestedBody write action bodies by hand with QDataStream, so
 * the refusals are tried on bytes chosen by the test rather than by toFrame.
 */
#include "QuendrilPad/shell/InstanceMessage.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

#include <gtest/gtest.h>

namespace {

QByteArray bodyOf(const QByteArray& frame)
{
    // Drops the length prefix, leaving the bytes fromFrameBody reads.
    return frame.mid(4);
}

// Where an action body's parameter list starts: after the version, the kind and "new-text".
constexpr qsizetype parametersAt = 1 + 1 + 4 + 2 * 8;

// An action's body with `parameters` as Qt writes them (any variant goes).
QByteArray actionBody(const QVariantList& parameters)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // With the stream version fixed, the layout matches what parametersAt counts: a one-byte
    // version, a one-byte kind, then "new-text" as a four-byte length and eight two-byte units, so
    // 1 + 1 + 4 + 16 = 22.
    out << quint8(1) << quint8(InstanceMessage::Kind::action) << QStringLiteral("new-text")
        << parameters << QStringList() << QVariantMap();
    return body;
}

// An action whose parameters are lists in lists, `depth` deep.
QByteArray nestedBody(int depth)
{
    // An empty parameter list is just a four-byte count of 0 at parametersAt, and those four bytes
    // are replaced below.
    QByteArray body = actionBody({});
    QByteArray nested;
    QDataStream out(&nested, QIODevice::WriteOnly);
    for (int i = 0; i < depth; ++i)
        out << quint32(1) << quint32(QMetaType::QVariantList) << qint8(0);
    out << quint32(0);
    return body.replace(parametersAt, 4, nested);
}

} // namespace

TEST(InstanceMessage, AFrameCarriesEveryField)
{
    InstanceMessage action;
    action.kind = InstanceMessage::Kind::action;
    action.name = QStringLiteral("new-text");
    action.parameters = {QStringLiteral("héllo\nworld"), true};
    action.platformData = {{QStringLiteral("activation-token"), QStringLiteral("t-1")}};
    InstanceMessage open;
    open.kind = InstanceMessage::Kind::open;
    open.uris = {QStringLiteral("file:///x"), QString()};
    for (const InstanceMessage& message : {InstanceMessage{}, action, open}) {
        SCOPED_TRACE(int(message.kind));
        const QByteArray frame = message.toFrame();
        quint32 length = 0;
        QDataStream(frame) >> length;
        // The length prefix counts the body only, not its own four bytes.
        EXPECT_EQ(qsizetype(length), frame.size() - 4);
        EXPECT_EQ(InstanceMessage::fromFrameBody(bodyOf(frame)), message);
    }
}

TEST(InstanceMessage, ABrokenBodyIsRefused)
{
    const QByteArray good = bodyOf(InstanceMessage::action(QStringLiteral("toggle")).toFrame());
    QByteArray unknownKind = good;
    // Byte 1 is the kind and byte 0 the version, in the order actionBody writes them.
    unknownKind[1] = 9;
    QByteArray otherVersion = good;
    otherVersion[0] = 2;
    struct Row {
        const char* name;
        QByteArray body;
    };
    const Row rows[] = {
        {"empty", {}},
        {"cut short", good.left(good.size() - 1)},
        {"with bytes after it", good + 'x'},
        {"an unknown kind", unknownKind},
        {"another version", otherVersion},
        // Only strings and booleans are read: nothing else of another process's bytes reaches
        // Qt's readers of other types.
        {"a list in the parameters", actionBody({QVariant(QVariantList{QStringLiteral("x")})})},
        {"a number in the parameters", actionBody({42})},
        {"a date in the parameters", actionBody({QDateTime::currentDateTime()})},
        {"lists nested 200,000 deep", nestedBody(200'000)},
        {"a list claiming more than it holds",
         actionBody({QStringLiteral("x")})
             .replace(parametersAt, 4, QByteArray("\xff\xff\xff\xff", 4))},
    };
    // These bodies are accepted first, so each refused row differs from an accepted body only by
    // its own change; nestedBody(0) is an empty list.
    ASSERT_TRUE(InstanceMessage::fromFrameBody(good));
    ASSERT_TRUE(InstanceMessage::fromFrameBody(actionBody({QStringLiteral("x"), false})));
    ASSERT_TRUE(InstanceMessage::fromFrameBody(nestedBody(0)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InstanceMessage::fromFrameBody(row.body), std::nullopt);
    }
}

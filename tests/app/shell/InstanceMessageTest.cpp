#include "QuendrilPad/shell/InstanceMessage.h"

#include <QDataStream>

#include <gtest/gtest.h>

namespace {

QByteArray bodyOf(const QByteArray& frame)
{
    return frame.mid(4);
}

} // namespace

TEST(InstanceMessage, AFrameCarriesEveryField)
{
    InstanceMessage action;
    action.kind = InstanceMessage::Kind::action;
    action.name = QStringLiteral("new-text");
    action.parameters = {QStringLiteral("héllo\nworld")};
    action.platformData = {{QStringLiteral("activation-token"), QStringLiteral("t-1")}};
    InstanceMessage open;
    open.kind = InstanceMessage::Kind::open;
    open.uris = {QStringLiteral("file:///x"), QString()};
    for (const InstanceMessage& message : {InstanceMessage{}, action, open}) {
        SCOPED_TRACE(int(message.kind));
        const QByteArray frame = message.toFrame();
        quint32 length = 0;
        QDataStream(frame) >> length;
        EXPECT_EQ(qsizetype(length), frame.size() - 4);
        EXPECT_EQ(InstanceMessage::fromFrameBody(bodyOf(frame)), message);
    }
}

TEST(InstanceMessage, ABrokenBodyIsRefused)
{
    const QByteArray good = bodyOf(InstanceMessage::action(QStringLiteral("toggle")).toFrame());
    QByteArray unknownKind = good;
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
    };
    ASSERT_TRUE(InstanceMessage::fromFrameBody(good));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InstanceMessage::fromFrameBody(row.body), std::nullopt);
    }
}

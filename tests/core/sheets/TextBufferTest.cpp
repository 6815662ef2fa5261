#include "QuendrilCore/sheets/TextBuffer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QString ownCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

// Typing runs, deletions, random edits, shares, copies and reads against a plain string, for a
// short text and for one long enough to hold its edits: the text read is always the model's,
// whatever was held back or merged and whichever copy came or came too late.
TEST(TextBuffer, HeldEditsAndLateCopiesAlwaysReadAsThePlainText)
{
    for (const qsizetype length : {qsizetype(14), TextBuffer::holdFrom + 10}) {
        QRandomGenerator random(11);
        for (int run = 0; run < 60; ++run) {
            QString model(length, u'.');
            TextBuffer buffer(model);
            std::optional<QString> handedOut;
            qsizetype caret = random.bounded(length + 1);
            for (int step = 0; step < 80; ++step) {
                qsizetype lower = caret, upper = caret;
                QString replacement;
                switch (random.bounded(8)) {
                case 0: // somewhere else
                    lower = random.bounded(model.size() + 1);
                    upper = lower + random.bounded(std::min<qsizetype>(model.size() - lower, 5) + 1);
                    replacement = QString(random.bounded(4), QChar(u'A' + random.bounded(26)));
                    break;
                case 1:
                case 2: // typing on
                    replacement = QString(1, QChar(u'a' + random.bounded(26)));
                    break;
                case 3: // Backspace or Delete
                    if (random.bounded(2) == 0)
                        lower = std::max<qsizetype>(0, caret - 1);
                    else
                        upper = std::min(model.size(), caret + 1);
                    break;
                case 4: // a save shares the text and asks for a copy
                    handedOut = buffer.text();
                    buffer.awaitCopy();
                    continue;
                case 5: // the copy comes back, maybe too late
                    if (handedOut) {
                        const QString was = *handedOut;
                        buffer.adopt(*handedOut, ownCopy(*handedOut));
                        EXPECT_EQ(*handedOut, was) << "the handed-out text never changes";
                    }
                    continue;
                case 6:
                    if (random.bounded(2) == 0) {
                        // Around the caret, through whatever is held, without applying it.
                        const qsizetype from = std::max<qsizetype>(0, caret - 3);
                        const qsizetype count = std::min<qsizetype>(model.size() - from, 6);
                        ASSERT_EQ(buffer.mid(from, count), model.mid(from, count));
                        if (count > 0) {
                            ASSERT_EQ(buffer.at(from), model[from]);
                        }
                        continue;
                    }
                    ASSERT_EQ(buffer.text(), model) << length << " " << run << " " << step;
                    continue;
                case 7:
                    if (random.bounded(8) == 0) {
                        model = QString(length / 2, u'x');
                        buffer = model;
                        caret = 0;
                    }
                    continue;
                }
                buffer.replace(lower, upper, replacement);
                model.replace(lower, upper - lower, replacement);
                caret = lower + replacement.size();
                ASSERT_EQ(buffer.size(), model.size());
            }
            ASSERT_EQ(buffer.text(), model) << length << " " << run;
        }
    }
}

TEST(TextBuffer, AShortTextHoldsEditsOnlyWhileItWaitsForItsCopy)
{
    TextBuffer buffer(QString::fromLatin1("abc"));
    EXPECT_FALSE(buffer.awaitCopy()) << "nothing else holds it";
    buffer.replace(0, 0, u">"_qs);
    EXPECT_FALSE(buffer.isAwaitingCopy());

    QString handedOut = buffer.text();
    ASSERT_TRUE(buffer.awaitCopy());
    buffer.replace(4, 4, u"!"_qs);
    EXPECT_TRUE(buffer.isAwaitingCopy());
    EXPECT_EQ(buffer.size(), 5);
    EXPECT_EQ(buffer.mid(3, 2), u"c!"_qs);
    EXPECT_TRUE(buffer.isAwaitingCopy()) << "reading a few units applies nothing";
    EXPECT_TRUE(buffer.adopt(handedOut, ownCopy(handedOut)));
    EXPECT_FALSE(buffer.isAwaitingCopy());
    EXPECT_TRUE(buffer.text().isDetached());
    EXPECT_EQ(buffer.text(), u">abc!"_qs);
    EXPECT_EQ(handedOut, u">abc"_qs);

    // Once adopted, edits go straight in, without another copy.
    const QChar* own = buffer.text().constData();
    handedOut.clear();
    buffer.replace(0, 1, QString());
    EXPECT_EQ(buffer.text().constData(), own);
    EXPECT_FALSE(buffer.adopt(buffer.text(), u"abc!"_qs)) << "not shared any more";
}

} // namespace

#include "FuzzInput.h"

#include "QuendrilPad/shell/ActivationToken.h"
#include "QuendrilPad/shell/InstanceMessage.h"

// The launch side's token reader lives with the windowing code, which this target does not link;
// the decoder never calls it.
QVariantMap ActivationToken::fromEnvironment()
{
    return {};
}

// A frame body from the instance socket, where any process of the user may write: a message it
// decodes to is written as a frame whose body decodes to the same message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<InstanceMessage> message = InstanceMessage::fromFrameBody(body);
    if (!message)
        return 0;
    const QByteArray frame = message->toFrame();
    FUZZ_CHECK(InstanceMessage::fromFrameBody(frame.mid(4)) == message);
    return 0;
}

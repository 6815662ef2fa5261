#include "FuzzInput.h"

#include "QuendrilCore/session/AppState.h"
#include "QuendrilCore/session/GeometryText.h"

#include <cmath>

namespace {

// What a state written by `encoded` reads back as: a scroll offset JSON cannot spell is the top.
AppState asWritten(AppState state)
{
    for (TabState& tab : state.tabs) {
        if (!std::isfinite(tab.scrollY))
            tab.scrollY = 0;
    }
    return state;
}

// A geometry text that parses prints as text that parses to the same value.
void checkGeometry(QStringView text)
{
    if (const auto rect = GeometryText::parseRect(text))
        FUZZ_CHECK(GeometryText::parseRect(GeometryText::rectText(*rect)) == rect);
    if (const auto size = GeometryText::parseSize(text))
        FUZZ_CHECK(GeometryText::parseSize(GeometryText::sizeText(*size)) == size);
}

} // namespace

// state.json as read at launch: a decoded state is written and read back unchanged, and its
// geometry texts (or the whole input taken as one) survive a print and a parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkGeometry(QString::fromUtf8(bytes));
    const std::optional<AppState> state = AppState::decode(bytes);
    if (!state)
        return 0;
    const QByteArray written = state->encoded();
    const std::optional<AppState> back = AppState::decode(written);
    FUZZ_CHECK(back && *back == asWritten(*state));
    FUZZ_CHECK(back->encoded() == written);
    if (state->windowFrame)
        checkGeometry(*state->windowFrame);
    if (state->quickNoteSize)
        checkGeometry(*state->quickNoteSize);
    (void)state->restored([](const QString& path) { return path.size() % 2 == 0; },
                          QStringLiteral("2024-03-01"));
    return 0;
}

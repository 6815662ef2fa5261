/*
 * Aborts on any broken expectation, so the fuzzer keeps the input as a crash.
 */
#include "QuendrilCore/appearance/Theme.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// A decoded theme is valid, writes back out as an equal theme, and keeps its derived values in
// their bounds for both appearances.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fromRawData wraps the fuzzer's buffer without copying, so a read past its end is caught.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<Theme, ThemeError> theme = Theme::decode(bytes);
    // Bytes that fail to decode are an accepted outcome, not a fault.
    if (!theme)
        return 0;
    if (!theme->isValid())
        std::abort();
    const Result<Theme, ThemeError> back = Theme::decode(theme->encodedPretty());
    if (!back || !(*back == *theme))
        std::abort();
    for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
        const Theme resolved = theme->resolved(appearance);
        if (resolved.hasDarkVariant() || !resolved.isValid())
            std::abort();
        const double margin = resolved.textMargin();
        const double spacing = resolved.textLineSpacing();
        // Written as negated ranges so that a NaN value, which fails every comparison, also
        // aborts.
        if (!(margin >= 0 && margin <= 200) || !(spacing >= 0.8 && spacing <= 3))
            std::abort();
        const RGBA link = resolved.linkColor();
        // One test on the sum: any NaN or infinite channel makes the sum non-finite.
        if (!std::isfinite(link.r + link.g + link.b + link.a))
            std::abort();
    }
    return 0;
}

#include "FuzzInput.h"

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/json/JSONFormatter.h"

#include <cmath>

// settings.json as read at launch: a decoded record writes out as valid JSON that decodes to the
// same record, and the notes folder read on its own agrees with the whole decode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<Settings, SettingsError> settings = Settings::decode(bytes);
    const std::optional<QString> notesFolder = Settings::decodeNotesFolder(bytes);
    if (!settings)
        return 0;
    FUZZ_CHECK(settings->notesFolder == notesFolder.value_or(Settings{}.notesFolder));

    const QByteArray written = settings->encodedPretty();
    FUZZ_CHECK(JSONFormatter::isValid(QByteArrayView(written)));
    if (!std::isfinite(settings->fontSize)) {
        FUZZ_CHECK(written == "{}");
        return 0;
    }
    const Result<Settings, SettingsError> back = Settings::decode(written);
    FUZZ_CHECK(back && *back == *settings);
    FUZZ_CHECK(back->encodedPretty() == written);
    return 0;
}

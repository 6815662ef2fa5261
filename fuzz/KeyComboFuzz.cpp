#include "FuzzInput.h"

#include "QuendrilCore/appearance/KeyCombo.h"

namespace {

// The shortcut rule spelled out plainly over the two tables: the key code and modifier bits of
// `text`, or none.
std::optional<std::pair<quint32, quint32>> plainParse(const QString& text)
{
    std::optional<quint32> key;
    quint32 bits = 0;
    for (QString part : text.toLower().split(u'+')) {
        while (!part.isEmpty() && (part.front() == u' ' || part.front() == u'\t'))
            part.remove(0, 1);
        while (!part.isEmpty() && (part.back() == u' ' || part.back() == u'\t'))
            part.chop(1);
        bool known = false;
        for (const KeyCombo::Entry& modifier : KeyCombo::modifiers()) {
            if (modifier.name == part) {
                bits |= modifier.value;
                known = true;
            }
        }
        for (const KeyCombo::Entry& entry : KeyCombo::keys()) {
            if (entry.name == part) {
                if (key)
                    return std::nullopt;
                key = entry.value;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    if (!key)
        return std::nullopt;
    return std::pair{*key, bits};
}

} // namespace

// Shortcut text from settings.json: parsed exactly as the plain rule says, the text kept as
// given, and the canonical text of the keys parses back to the same keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<KeyCombo> combo = KeyCombo::parse(text);
    const auto expected = plainParse(text);
    FUZZ_CHECK(combo.has_value() == expected.has_value());
    if (!combo)
        return 0;
    FUZZ_CHECK(combo->keyCode() == expected->first && combo->carbonModifiers() == expected->second);
    FUZZ_CHECK(combo->text() == text);
    const std::optional<QString> canonical =
        KeyCombo::text(combo->keyCode(), combo->carbonModifiers());
    FUZZ_CHECK(canonical.has_value());
    const std::optional<KeyCombo> again = KeyCombo::parse(*canonical);
    FUZZ_CHECK(again && again->hasSameKeys(*combo) && again->text() == *canonical);
    FUZZ_CHECK(combo->isAllowedGlobal() ==
               ((combo->carbonModifiers() & (KeyCombo::controlBit | KeyCombo::optionBit)) != 0));
    FUZZ_CHECK(!combo->symbols().isEmpty());
    return 0;
}

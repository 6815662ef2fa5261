#pragma once

#include "QuendrilCore/encryption/SheetCipherError.h"

// A failure of the version history. `off` (no budget), `locked` (encryption is wanted and no key
// is at hand) and `noSheet` (the sheet's file is gone and no history folder names it) are its own
// causes; `writeFailed` and `readFailed` carry the errno of the step that failed; `wrongKey` and
// `damaged` are a version that does not open.
struct HistoryError {
    enum class Kind { off, locked, noSheet, writeFailed, readFailed, wrongKey, damaged };

    Kind kind = Kind::writeFailed;
    int code = 0;

    [[nodiscard]] static HistoryError writeFailed(int errorNumber)
    {
        return {Kind::writeFailed, errorNumber};
    }
    [[nodiscard]] static HistoryError readFailed(int errorNumber)
    {
        return {Kind::readFailed, errorNumber};
    }
    [[nodiscard]] static HistoryError of(SheetCipherError error)
    {
        return {error == SheetCipherError::wrongKey ? Kind::wrongKey : Kind::damaged, 0};
    }

    bool operator==(const HistoryError&) const = default;
};

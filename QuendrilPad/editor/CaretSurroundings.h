#pragma once

#include "QuendrilPad/editor/ScintillaCalls.h"

#include <QString>

// What input methods are shown of the caret's line, counted in UTF-16 units of that text. It
// reaches a few thousand bytes on either side of the caret, so that a line of megabytes is
// neither copied nor counted from its start for each of their queries.
//
//   const CaretSurroundings around = CaretSurroundings::of(view.scintilla());
//   around.text.left(around.caret) // the line before the caret, or its last few thousand units
struct CaretSurroundings {
    QString text;
    int caret = 0;
    // Clamped into the text.
    int anchor = 0;
    // The part of the selection within the text.
    QString selected;

    [[nodiscard]] static CaretSurroundings of(const ScintillaCalls& sci);

    bool operator==(const CaretSurroundings&) const = default;
};

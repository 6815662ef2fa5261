/*
 * Converts a UTF-16 offset to the editor's byte position, then asks Scintilla where that character
 * and the next one start. The x is the midpoint between the two, and the y is the line's top plus
 * half the text height.
 */
#pragma once

#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QPoint>

namespace ViewPoints {

// The middle of the character at a UTF-16 position, in viewport coordinates.
inline QPoint pointAt(QuendrilTextView& view, qsizetype unit)
{
    const auto bytes = static_cast<unsigned long>(view.positions().toBytes(unit));
    const long next = view.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, bytes);
    const long x = view.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(bytes));
    // For the last character, the next position is the same, so the point lies at its left edge.
    const long x2 = view.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, next);
    const long y = view.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(bytes));
    const long height = view.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    return {int((x + x2) / 2), int(y + height / 2)};
}

} // namespace ViewPoints

#pragma once

#include "QuendrilPad/editor/ScintillaCalls.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

// Scintilla asks for its whole text area to be repainted on every change of the text. A typed
// edit within one line changes that line alone: while one is applied, this holds Scintilla's
// repaint requests back and then asks for that line's rectangle only, or for the whole area
// when anything else moved (lines added or removed, a scroll, a new gutter width, the caret on
// another line). A line whose wrapped height changes is still caught by Scintilla's own paint,
// which rewraps the visible lines and repaints everything when a height changed.
//
//   const TypingRepaint repaint(viewport(), sci, editStartByte, editEndByte);
//   ... replace the text, move the caret ...
class TypingRepaint {
public:
    // [fromByte, toByte] spans the edit and the selection it replaces, before the edit.
    TypingRepaint(QWidget* viewport, const ScintillaCalls& sci, qsizetype fromByte,
                  qsizetype toByte);
    ~TypingRepaint();
    TypingRepaint(const TypingRepaint&) = delete;
    TypingRepaint& operator=(const TypingRepaint&) = delete;

private:
    // Where the edited line is on screen now, or none when more than that line may have changed.
    std::optional<QRect> lineRect() const;

    QPointer<QWidget> m_viewport;
    ScintillaCalls m_sci;
    bool m_holding = false;
    qsizetype m_line = -1;
    qsizetype m_lineCount = 0;
    qsizetype m_firstVisibleLine = 0;
    long m_xOffset = 0;
    long m_gutterWidth = 0;
};

#pragma once

#include "QuendrilCore/sheets/TextBuffer.h"
#include "QuendrilCore/text/TextRange.h"
#include "QuendrilPad/editor/ScintillaCalls.h"

#include <QString>

#include <functional>
#include <optional>

class TextPositions;
class TextViewClient;
class UndoHistory;

// Keeps a UTF-16 copy of a Scintilla document's text in step with every change, records each
// change in the undo history, and tells the view's client about each change before it happens
// (in the positions of the text before it) and after. Scintilla announces a change before it makes
// it; the after-notices are masked out (its accessibility code counts characters from the start of
// the text on each of them), so a change is completed when the next one begins or when the call
// that caused it returns (`finish`).
class TextChangeTracker {
public:
    TextChangeTracker(ScintillaCalls sci, TextPositions& positions, UndoHistory& undo);

    // Told of every change; none at first.
    void setClient(TextViewClient* client) { m_client = client; }
    // Told of each change once it is complete, a load included: where, what went and what came.
    std::function<void(qsizetype position, const QString& removed, const QString& inserted)>
        onCompleted;

    // Scintilla's modification notice.
    void modified(int position, int type, int length);
    // Completes the change in progress: the text is in, the copy and the client follow. Every
    // call that lets Scintilla change the text ends with this.
    void finish();
    // The copy, as of the last completed change.
    const QString& text() const { return m_text.text(); }
    qsizetype length() const { return m_text.size(); }
    // `count` units of it from `position`. A long copy holds its edits back, and while a save
    // shares it the edits wait for a copy of its own made elsewhere (as the document's text
    // does): this reads a few units without applying them, where `text` would apply them.
    QString mid(qsizetype position, qsizetype count) const { return m_text.mid(position, count); }
    std::optional<QString> textToCopy() { return m_text.textToCopy(); }
    bool isAwaitingCopy() const { return m_text.isAwaitingCopy(); }
    bool adoptCopy(const QString& handedOut, QString copy)
    {
        return m_text.adopt(handedOut, std::move(copy));
    }

    // Replaces `range` by `replacement` as one reported change.
    void replace(TextRange range, const QString& replacement);
    // Sets the whole text with no report and no record.
    void load(const QString& text);

private:
    // Whether the change now at [lower, upper) may have made, split or undone a CR LF pair.
    bool touchesLineEnd(qsizetype lower, qsizetype upper) const;

    // The change Scintilla announced and has not yet been completed here.
    struct Change {
        bool insertion = false;
        qsizetype bytePosition = 0;
        qsizetype byteLength = 0;
        qsizetype units = 0;
        bool textKnown = false;
        QString text;
    };

    ScintillaCalls m_sci;
    TextPositions& m_positions;
    TextViewClient* m_client = nullptr;
    UndoHistory& m_undo;
    TextBuffer m_text;
    std::optional<Change> m_change;
    // Set while our own call makes the change: it is reported already and its text is known.
    std::optional<QString> m_callerText;
    bool m_loading = false;
};

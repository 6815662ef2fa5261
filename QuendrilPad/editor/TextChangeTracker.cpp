/*
 * Keeps a UTF-16 copy of the text, the undo history and the client in step with Scintilla's
 * before-change notices. modified completes any earlier change and opens a pending one; finish
 * reads an insertion's text if it is not yet known, applies the change to the copy, rebuilds the
 * position index when a CR LF pair may have changed, and tells the client and onCompleted. replace
 * and load drive Scintilla themselves and call finish before returning, while m_callerText or
 * m_loading tells modified what is already known.
 */
#include "QuendrilPad/editor/TextChangeTracker.h"

#include "QuendrilPad/editor/TextPositions.h"
#include "QuendrilPad/editor/TextViewClient.h"
#include "QuendrilPad/editor/UndoHistory.h"

#include <utility>

TextChangeTracker::TextChangeTracker(ScintillaCalls sci, TextPositions& positions,
                                     UndoHistory& undo)
    : m_sci(sci)
    , m_positions(positions)
    , m_undo(undo)
{
}

void TextChangeTracker::modified(int position, int type, int length)
{
    if (!(type & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE)))
        return;
    // The earlier change must be completed first, because its inserted bytes are only now in
    // Scintilla and the copy must hold them before this change is placed.
    finish();
    if (m_loading)
        return; // a load is neither reported nor recorded
    Change change;
    change.insertion = type & QsciScintillaBase::SC_MOD_BEFOREINSERT;
    change.bytePosition = position;
    change.byteLength = length;
    change.units = m_positions.toUnits(position);
    if (change.insertion) {
        // Scintilla gives no text before an insertion; ours is known, any other is read once
        // it is in.
        change.textKnown = m_callerText.has_value();
        if (change.textKnown) {
            change.text = *m_callerText;
            m_undo.recordTextChange({change.units, QString(), change.text});
        }
    } else {
        // A deletion's bytes are still present before it happens, so its text is known at once;
        // for example, a deleted "é" is 2 bytes and 1 unit.
        change.text = QString::fromUtf8(m_sci.rangePointer(position, length), length);
        change.textKnown = true;
        // A change made through replace was already reported to the client there.
        if (!m_callerText && m_client)
            m_client->textWillChange(
                TextEdit{{change.units, change.units + change.text.size()}, QString()});
        m_undo.recordTextChange({change.units, change.text, QString()});
    }
    m_change = std::move(change);
}

// A CR before the change, or a CR at its end with an LF after it. Scintilla's caret never
// stands between CR and LF, so ordinary typing never meets this.
bool TextChangeTracker::touchesLineEnd(qsizetype lower, qsizetype upper) const
{
    const auto at = [this](qsizetype i, char c) {
        return i >= 0 && i < m_text.size() && m_text.at(i) == QLatin1Char(c);
    };
    return at(lower - 1, '\r') || (at(upper - 1, '\r') && at(upper, '\n'));
}

void TextChangeTracker::finish()
{
    if (!m_change)
        return;
    // The pending change is cleared before any callback runs, so a callback that causes another
    // change finds nothing pending.
    Change change = std::move(*m_change);
    m_change.reset();
    if (change.insertion) {
        if (!change.textKnown) {
            // The inserted bytes are in Scintilla now, but the client is still told before the
            // copy changes, in the positions of the old text.
            change.text = QString::fromUtf8(
                m_sci.rangePointer(change.bytePosition, change.byteLength), change.byteLength);
            if (m_client)
                m_client->textWillChange(TextEdit{{change.units, change.units}, change.text});
            m_undo.recordTextChange({change.units, QString(), change.text});
        }
        m_text.replace(change.units, change.units, change.text);
        // The test runs on the updated copy; for example, an LF inserted at unit 5 right after a
        // CR at unit 4 triggers a rebuild.
        if (touchesLineEnd(change.units, change.units + change.text.size()))
            m_positions.rebuildIndex();
        if (m_client)
            m_client->textDidChange({change.units, change.text.size()}, change.text.size());
        if (onCompleted)
            onCompleted(change.units, QString(), change.text);
    } else {
        m_text.replace(change.units, change.units + change.text.size(), QString());
        // After a deletion the bounds coincide, so this catches a CR and an LF that the deletion
        // brought together.
        if (touchesLineEnd(change.units, change.units))
            m_positions.rebuildIndex();
        if (m_client)
            m_client->textDidChange({change.units, 0}, -change.text.size());
        if (onCompleted)
            onCompleted(change.units, change.text, QString());
    }
}

void TextChangeTracker::replace(TextRange range, const QString& replacement)
{
    const TextEdit edit{range, replacement};
    if (edit.isNoOp())
        return;
    // Byte positions are taken before anything changes, from the text the range refers to.
    const qsizetype lower = m_positions.toBytes(range.lower);
    const qsizetype upper = m_positions.toBytes(range.upper);
    if (m_client)
        m_client->textWillChange(edit);
    const QByteArray utf8 = replacement.toUtf8();
    // A replacement that both removes and inserts arrives as two notices, and both are treated as
    // already reported.
    m_callerText = replacement;
    m_sci.replace(lower, upper, utf8);
    // The last notice is completed while m_callerText is still set, so it still counts as this
    // call's own change.
    finish();
    m_callerText.reset();
}

void TextChangeTracker::load(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // A pending change is completed and reported normally before the load begins.
    finish();
    m_loading = true;
    m_sci.setText(utf8);
    finish();
    m_loading = false;
    // Shared with the document it came from; the first edit waits for a copy of its own.
    const QString old = m_text.text();
    m_text = text;
    // Loading empty text over empty text reports nothing.
    if (onCompleted && (!old.isEmpty() || !text.isEmpty()))
        onCompleted(0, old, text);
}

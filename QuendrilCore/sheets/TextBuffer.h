#pragma once

#include <QList>
#include <QString>

#include <optional>

// A sheet's text. A long text's edits are held back and applied when the text is next read (a
// save), so a key in the middle of a long sheet does not move the whole rest of it; a run of
// typing merges into one held edit. Saves hand the text out to other threads (the write, the
// index) by sharing it, and the edit after such a share would copy all of it first, on the
// editor's thread: once `awaitCopy` says a copy of its own is being made elsewhere, `adopt`
// takes that copy with the held edits applied. Main thread only.
class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(QString text) : m_text(std::move(text)) {}
    TextBuffer& operator=(QString text);

    const QString& text() const
    {
        settle();
        return m_text;
    }
    // The length with the held edits, without applying them.
    qsizetype size() const { return m_text.size() + m_heldGrowth; }
    bool isEmpty() const { return size() == 0; }
    // The unit at `i` (within `size()`) and `count` units from `position`, read through the held
    // edits without applying them: cheap for a few units around an edit.
    QChar at(qsizetype i) const;
    QString mid(qsizetype position, qsizetype count) const;

    // Replaces the units in [lower, upper), both within `size()`.
    void replace(qsizetype lower, qsizetype upper, const QString& replacement);

    // Holds every edit back until the copy comes, if the text is shared; says whether it is.
    bool awaitCopy();
    // `copy`, made from `handedOut`, becomes the text's own buffer with the held edits applied,
    // unless the text has got a buffer of its own since; says whether it did.
    bool adopt(const QString& handedOut, QString copy);
    // While waiting for a copy with edits held back, reading the text would copy all of it.
    bool isAwaitingCopy() const { return m_awaiting && !m_held.isEmpty(); }
    bool holdsEdits() const { return !m_held.isEmpty(); }
    // A long text's shared buffer, to copy elsewhere for `adopt`, if no copy is awaited yet; edits
    // are held from then on. Reads nothing, so applies nothing.
    std::optional<QString> textToCopy();

    // Texts from this length on hold their edits back; below it, a copy of the whole text on the
    // editor's thread costs well under a frame.
    static constexpr qsizetype holdFrom = 256 * 1024;
    // A copy of `text` in a buffer of its own, with room for the typing to come.
    static QString ownCopy(const QString& text);

private:
    // Replaced [lower, upper) of the text without the held edits after it.
    struct Held {
        qsizetype lower;
        qsizetype upper;
        QString replacement;
    };
    void settle() const;
    bool merge(qsizetype lower, qsizetype upper, const QString& replacement);
    static void applyHeld(QString& text, const QList<Held>& held);

    mutable QString m_text;
    mutable QList<Held> m_held;
    mutable qsizetype m_heldGrowth = 0;
    // From `awaitCopy` until the copy comes or the text is read.
    mutable bool m_awaiting = false;
};

#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <optional>

class QuendrilTextView;

// What assistive technology sees of a QuendrilTextView: its text, caret, selection and
// character positions, and an event for each change. Every query reads the text's UTF-16 copy
// and Scintilla's line indexes, so it costs one line, never the whole text (the editor
// component's own interface recounts the text from its start on each change and paint). Word,
// sentence and character boundaries are found within the line that holds the offset.
//
// Offsets count code points, not UTF-16 units as Qt's own text widgets do: AT-SPI clients index
// the strings they receive by code point, so with a character beyond the BMP before the caret a
// UTF-16 offset would point them past it. Scintilla keeps each line's start in code points too
// (held once an interface is made), and the rest of a conversion walks one line. Qt's bridge
// still sends a change event's length as the UTF-16 length of its text.
class EditorAccessibility : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit EditorAccessibility(QuendrilTextView* view);

    // The events for one completed change at `position` (nothing while no assistive technology
    // listens): one removal, one insertion, or both for a replacement.
    static void textChanged(QuendrilTextView* view, qsizetype position, const QString& removed,
                            const QString& inserted);
    // The caret (and a selection, when there is one) after the selection changed.
    static void selectionChanged(QuendrilTextView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    // QAccessibleTextInterface.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface: each edit is typing at the given range.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    QuendrilTextView* view() const;
    // The interface of `view`, which holds the code point index the conversions read.
    static EditorAccessibility* of(QuendrilTextView* view);
    // Offsets on the bus (code points) to and from the text's UTF-16 units, clamped to the text.
    qsizetype toUnits(qsizetype points) const;
    qsizetype toPoints(qsizetype units) const;
    // A query's offset in units: -1 is the end of the text, and an offset past the end or
    // below -1 stays outside the text.
    qsizetype unitsAt(int offset) const;
    // The line holding `offset`, its line end included.
    Span lineAt(qsizetype offset) const;
    // The character, word, sentence or line that holds `offset`; none past the text.
    std::optional<Span> unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
    // `span` (in units) as the answer of a boundary query, its offsets in code points.
    QString answer(std::optional<Span> span, int* startOffset, int* endOffset) const;
};

// Gives every QuendrilTextView an EditorAccessibility. Safe to call more than once.
void installEditorAccessibility();

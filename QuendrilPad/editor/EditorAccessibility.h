#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <optional>

class QuendrilTextView;

// What assistive technology sees of a QuendrilTextView: its text, caret, selection and
// character positions, and an event for each change. Every query reads the text's UTF-16 copy
// and Scintilla's UTF-16 line index, so it costs one line, never the whole text (the editor
// component's own interface recounts the text from its start on each change and paint). Word,
// sentence and character boundaries are found within the line that holds the offset; offsets are
// UTF-16 units, as in Qt's own text widgets.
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
    // The line holding `offset`, its line end included.
    Span lineAt(qsizetype offset) const;
    // The character, word, sentence or line that holds `offset`; none past the text.
    std::optional<Span> unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
    QString answer(std::optional<Span> span, int* startOffset, int* endOffset) const;
};

// Gives every QuendrilTextView an EditorAccessibility. Safe to call more than once.
void installEditorAccessibility();

#include "QuendrilPad/editor/EditorAccessibility.h"

#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

QAccessibleInterface* editorInterface(const QString& className, QObject* object)
{
    if (className != QLatin1String("QuendrilTextView") || !object)
        return nullptr;
    if (auto* view = qobject_cast<QuendrilTextView*>(object))
        return new EditorAccessibility(view);
    return nullptr;
}

constexpr auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;

} // namespace

EditorAccessibility::EditorAccessibility(QuendrilTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QuendrilTextView* EditorAccessibility::view() const
{
    return static_cast<QuendrilTextView*>(widget());
}

void EditorAccessibility::textChanged(QuendrilTextView* view, qsizetype position,
                                      const QString& removed, const QString& inserted)
{
    if (!QAccessible::isActive())
        return;
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(view, int(position), removed);
        QAccessible::updateAccessibility(&event);
    }
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(view, int(position), inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void EditorAccessibility::selectionChanged(QuendrilTextView* view)
{
    if (!QAccessible::isActive())
        return;
    const TextRange selection = view->selectedRange();
    const qsizetype caret = view->positions().toUnits(view->scintilla().caret());
    if (!selection.isEmpty()) {
        QAccessibleTextSelectionEvent event(view, int(selection.lower), int(selection.upper));
        event.setCursorPosition(int(caret));
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent event(view, int(caret));
    QAccessible::updateAccessibility(&event);
}

void* EditorAccessibility::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State EditorAccessibility::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.readOnly = view()->isReadOnly();
    state.editable = !state.readOnly;
    return state;
}

void EditorAccessibility::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const TextRange range = view()->selectedRange();
    if (selectionIndex != 0 || range.isEmpty()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(range.lower);
    *endOffset = int(range.upper);
}

int EditorAccessibility::selectionCount() const
{
    return view()->selectedRange().isEmpty() ? 0 : 1;
}

void EditorAccessibility::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void EditorAccessibility::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        setCursorPosition(cursorPosition());
}

void EditorAccessibility::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelectedRange(
            {std::min(startOffset, endOffset), std::max(startOffset, endOffset)});
}

int EditorAccessibility::cursorPosition() const
{
    return int(view()->positions().toUnits(view()->scintilla().caret()));
}

void EditorAccessibility::setCursorPosition(int position)
{
    view()->setSelectedRange({position, position});
    view()->scintilla().scrollCaret();
}

QString EditorAccessibility::text(int startOffset, int endOffset) const
{
    const QString& text = view()->storage();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, text.size());
    const qsizetype end =
        endOffset < 0 ? text.size() : std::clamp<qsizetype>(endOffset, start, text.size());
    return text.mid(start, end - start);
}

int EditorAccessibility::characterCount() const
{
    return int(view()->length());
}

EditorAccessibility::Span EditorAccessibility::lineAt(qsizetype offset) const
{
    const ScintillaCalls& sci = view()->scintilla();
    const qsizetype lines = sci.lineCount();
    const qsizetype line = std::clamp<qsizetype>(sci.lineFromUnit(offset), 0, lines - 1);
    const qsizetype end = line + 1 < lines ? sci.unitOfLine(line + 1) : view()->length();
    return {sci.unitOfLine(line), end};
}

std::optional<EditorAccessibility::Span>
EditorAccessibility::unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const
{
    const qsizetype length = view()->length();
    if (offset < 0 || offset > length)
        return std::nullopt;
    if (type == QAccessible::NoBoundary)
        return Span{0, length};
    const Span line = lineAt(offset);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return line;
    if (offset == length && type == QAccessible::CharBoundary)
        return std::nullopt;

    const QStringView lineText =
        QStringView(view()->storage()).mid(line.start, line.end - line.start);
    const qsizetype local = offset - line.start;
    if (type == QAccessible::CharBoundary) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lineText);
        finder.setPosition(local);
        const qsizetype start = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
        const qsizetype end = finder.toNextBoundary();
        return Span{line.start + std::max<qsizetype>(start, 0),
                    line.start + (end < 0 ? lineText.size() : end)};
    }
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               lineText);
    // As Qt's own text widgets answer: from the item edge at or before the offset to the next
    // item edge, so the gap between two words is an item of its own.
    finder.setPosition(local);
    while (finder.position() > 0 && !(finder.boundaryReasons() & itemEdge))
        finder.toPreviousBoundary();
    const qsizetype start = std::max<qsizetype>(finder.position(), 0);
    qsizetype end = lineText.size();
    for (qsizetype next = finder.toNextBoundary(); next > 0 && next < lineText.size();
         next = finder.toNextBoundary()) {
        if (finder.boundaryReasons() & itemEdge) {
            end = next;
            break;
        }
    }
    return Span{line.start + start, line.start + end};
}

QString EditorAccessibility::answer(std::optional<Span> span, int* startOffset,
                                    int* endOffset) const
{
    if (!span) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    *startOffset = int(span->start);
    *endOffset = int(span->end);
    return view()->storage().mid(span->start, span->end - span->start);
}

QString EditorAccessibility::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const
{
    const qsizetype at = offset == -1 ? view()->length() : offset;
    return answer(unitAt(at, boundaryType), startOffset, endOffset);
}

QString EditorAccessibility::textBeforeOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const
{
    const qsizetype at = offset == -1 ? view()->length() : offset;
    std::optional<Span> here = unitAt(at, boundaryType);
    if (!here && at == view()->length() && at > 0)
        here = Span{at, at}; // the character before the end of the text
    if (!here || here->start == 0)
        return answer(std::nullopt, startOffset, endOffset);
    return answer(unitAt(here->start - 1, boundaryType), startOffset, endOffset);
}

QString EditorAccessibility::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    const qsizetype at = offset == -1 ? view()->length() : offset;
    const std::optional<Span> here = unitAt(at, boundaryType);
    if (!here || here->end >= view()->length())
        return answer(std::nullopt, startOffset, endOffset);
    return answer(unitAt(here->end, boundaryType), startOffset, endOffset);
}

QRect EditorAccessibility::characterRect(int offset) const
{
    QuendrilTextView* view = this->view();
    if (offset < 0 || offset > view->length())
        return QRect();
    const ScintillaCalls& sci = view->scintilla();
    const TextPositions& positions = view->positions();
    const qsizetype byte = positions.toBytes(offset);
    const QPoint topLeft(int(sci.pointXFromPosition(byte)), int(sci.pointYFromPosition(byte)));
    const int height = int(sci.textHeight());
    int width = height / 2; // the line end and the end of the text have no glyph
    if (offset < view->length() && view->storage()[offset] != QLatin1Char('\n') &&
        view->storage()[offset] != QLatin1Char('\r')) {
        const Span character = unitAt(offset, QAccessible::CharBoundary).value_or(Span{});
        const qsizetype next = positions.toBytes(character.end);
        if (sci.pointYFromPosition(next) == topLeft.y())
            width = std::max(1, int(sci.pointXFromPosition(next)) - topLeft.x());
    }
    return QRect(view->viewport()->mapToGlobal(topLeft), QSize(width, height));
}

int EditorAccessibility::offsetAtPoint(const QPoint& point) const
{
    QuendrilTextView* view = this->view();
    const std::optional<qsizetype> byte =
        view->scintilla().characterAtPoint(view->viewport()->mapFromGlobal(point));
    return byte ? int(view->positions().toUnits(*byte)) : -1;
}

void EditorAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
    view()->scrollRangeToVisible({startIndex, std::max(startIndex, endIndex)});
}

QString EditorAccessibility::attributes(int offset, int* startOffset, int* endOffset) const
{
    // Plain text: no attributes anywhere.
    *startOffset = *endOffset = offset;
    return QString();
}

void EditorAccessibility::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void EditorAccessibility::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void EditorAccessibility::replaceText(int startOffset, int endOffset, const QString& text)
{
    QuendrilTextView* view = this->view();
    if (view->isReadOnly())
        return;
    view->setSelectedRange({std::min(startOffset, endOffset), std::max(startOffset, endOffset)});
    view->insertTyping(text);
}

void installEditorAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(editorInterface);
        return true;
    }();
    (void)installed;
}

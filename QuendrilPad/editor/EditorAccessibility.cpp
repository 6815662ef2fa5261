/*
 * Implements Qt's text and editable-text accessibility interfaces for QuendrilTextView, through a
 * factory that installEditorAccessibility registers. The bus speaks in code points, the view's
 * storage() in UTF-16 units, and Scintilla in bytes. toUnits and toPoints convert between the
 * first two using Scintilla's per-line starts, walking only within one line. A boundary query goes
 * from unitsAt (bus offset to units), through unitAt (the span in units), to answer (back to
 * points). The static textChanged and selectionChanged find the interface through `of` and post Qt
 * events.
 */
#include "QuendrilPad/editor/EditorAccessibility.h"

#include "QuendrilPad/editor/QuendrilTextView.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

QAccessibleInterface* editorInterface(const QString& className, QObject* object)
{
    // Returning null for any other class lets Qt pick another interface.
    if (className != QLatin1String("QuendrilTextView") || !object)
        return nullptr;
    if (auto* view = qobject_cast<QuendrilTextView*>(object))
        return new EditorAccessibility(view);
    return nullptr;
}

// A boundary counts as an item edge when a word or sentence starts or ends there.
constexpr auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;

// The code points of `text`: a surrogate pair is one.
qsizetype pointsIn(QStringView text)
{
    qsizetype points = 0;
    for (const QChar unit : text)
        points += !unit.isLowSurrogate();
    return points;
}

} // namespace

EditorAccessibility::EditorAccessibility(QuendrilTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
    // Held for the rest of the view's life: the interface is deleted as the view is, when its
    // Scintilla is already gone.
    view->scintilla().allocatePointIndex();
}

QuendrilTextView* EditorAccessibility::view() const
{
    // The constructor only ever receives a QuendrilTextView, so the cast holds.
    return static_cast<QuendrilTextView*>(widget());
}

EditorAccessibility* EditorAccessibility::of(QuendrilTextView* view)
{
    // Goes through the installed factory. Another kind of interface yields null, and callers then
    // post nothing.
    return dynamic_cast<EditorAccessibility*>(QAccessible::queryAccessibleInterface(view));
}

qsizetype EditorAccessibility::toUnits(qsizetype points) const
{
    if (points <= 0)
        return 0;
    const ScintillaCalls& sci = view()->scintilla();
    const QString& text = view()->storage();
    // Starts at the line's first unit and then walks the remaining points, taking two units for a
    // high surrogate that has a partner. With a line at point 10 and unit 12, point 13 is unit 16
    // when the first character is a pair. The walk stops at the text's end, which clamps larger
    // offsets.
    const qsizetype line = sci.lineFromPoint(points);
    qsizetype unit = sci.unitOfLine(line);
    for (qsizetype left = points - sci.pointOfLine(line); left > 0 && unit < text.size(); --left)
        unit += text[unit].isHighSurrogate() && unit + 1 < text.size() ? 2 : 1;
    return unit;
}

qsizetype EditorAccessibility::toPoints(qsizetype units) const
{
    const ScintillaCalls& sci = view()->scintilla();
    const QString& text = view()->storage();
    const qsizetype at = std::clamp<qsizetype>(units, 0, text.size());
    const qsizetype line = sci.lineFromUnit(at);
    const qsizetype start = sci.unitOfLine(line);
    // The line's start in points, plus the points in its part before `at`.
    return sci.pointOfLine(line) + pointsIn(QStringView(text).mid(start, at - start));
}

qsizetype EditorAccessibility::unitsAt(int offset) const
{
    // -1 is Qt's name for the end of the text.
    if (offset == -1)
        return view()->length();
    if (offset < 0)
        return offset;
    const qsizetype units = toUnits(offset);
    // Past the end stays past it, for the queries to refuse.
    return units == view()->length() && offset > characterCount() ? units + 1 : units;
}

void EditorAccessibility::textChanged(QuendrilTextView* view, qsizetype position,
                                      const QString& removed, const QString& inserted)
{
    // With no listener, the conversions are skipped altogether.
    if (!QAccessible::isActive())
        return;
    const EditorAccessibility* self = of(view);
    if (!self)
        return;
    // The text before the change is the same before and after it.
    const int at = int(self->toPoints(position));
    // A replacement posts the removal first and then the insertion, both at the same offset.
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(view, at, removed);
        QAccessible::updateAccessibility(&event);
    }
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(view, at, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void EditorAccessibility::selectionChanged(QuendrilTextView* view)
{
    if (!QAccessible::isActive())
        return;
    const EditorAccessibility* self = of(view);
    if (!self)
        return;
    const TextRange selection = view->selectedRange();
    // Caret bytes to units to points.
    const int caret = int(self->toPoints(view->positions().toUnits(view->scintilla().caret())));
    // A selection event is posted only for a non-empty selection; the cursor event is posted every
    // time.
    if (!selection.isEmpty()) {
        QAccessibleTextSelectionEvent event(view, int(self->toPoints(selection.lower)),
                                            int(self->toPoints(selection.upper)));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent event(view, caret);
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
    // Only one selection exists, at index 0.
    if (selectionIndex != 0 || range.isEmpty()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(toPoints(range.lower));
    *endOffset = int(toPoints(range.upper));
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
    // Collapsing the selection onto the caret removes it.
    if (selectionIndex == 0)
        setCursorPosition(cursorPosition());
}

void EditorAccessibility::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelectedRange(
            {toUnits(std::min(startOffset, endOffset)), toUnits(std::max(startOffset, endOffset))});
}

int EditorAccessibility::cursorPosition() const
{
    return int(toPoints(view()->positions().toUnits(view()->scintilla().caret())));
}

void EditorAccessibility::setCursorPosition(int position)
{
    const qsizetype at = toUnits(position);
    view()->setSelectedRange({at, at});
    view()->scintilla().scrollCaret();
}

QString EditorAccessibility::text(int startOffset, int endOffset) const
{
    const QString& text = view()->storage();
    const qsizetype start = toUnits(startOffset);
    // A negative end means the end of the text, and an end before the start gives an empty string.
    const qsizetype end = endOffset < 0 ? text.size() : std::max(start, toUnits(endOffset));
    return text.mid(start, end - start);
}

int EditorAccessibility::characterCount() const
{
    return int(toPoints(view()->length()));
}

EditorAccessibility::Span EditorAccessibility::lineAt(qsizetype offset) const
{
    const ScintillaCalls& sci = view()->scintilla();
    const qsizetype lines = sci.lineCount();
    // Taking the next line's start as the end includes this line's line-end characters.
    const qsizetype line = std::clamp<qsizetype>(sci.lineFromUnit(offset), 0, lines - 1);
    const qsizetype end = line + 1 < lines ? sci.unitOfLine(line + 1) : view()->length();
    return {sci.unitOfLine(line), end};
}

std::optional<EditorAccessibility::Span>
EditorAccessibility::unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const
{
    const qsizetype length = view()->length();
    // The end of the text still belongs to the last line, word or sentence, but it holds no
    // character.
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
        // An offset inside a surrogate pair or a combining sequence moves back to the cluster's
        // start. -1, meaning no boundary, becomes the line's start or end.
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
    // Plain boundaries inside an item are skipped until the item's edge is reached.
    while (finder.position() > 0 && !(finder.boundaryReasons() & itemEdge))
        finder.toPreviousBoundary();
    const qsizetype start = std::max<qsizetype>(finder.position(), 0);
    qsizetype end = lineText.size();
    // A boundary at the line's end is not taken, because the end already defaults to it.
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
    // Counting points in the returned text gives the end without a second line lookup.
    const QString text = view()->storage().mid(span->start, span->end - span->start);
    *startOffset = int(toPoints(span->start));
    *endOffset = *startOffset + int(pointsIn(text));
    return text;
}

QString EditorAccessibility::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int* startOffset, int* endOffset) const
{
    const qsizetype at = unitsAt(offset);
    return answer(unitAt(at, boundaryType), startOffset, endOffset);
}

QString EditorAccessibility::textBeforeOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const
{
    const qsizetype at = unitsAt(offset);
    std::optional<Span> here = unitAt(at, boundaryType);
    // At the end of the text a character query finds nothing, so an empty span there lets the step
    // below find the last character.
    if (!here && at == view()->length() && at > 0)
        here = Span{at, at}; // the character before the end of the text
    // Nothing comes before the start of the text.
    if (!here || here->start == 0)
        return answer(std::nullopt, startOffset, endOffset);
    return answer(unitAt(here->start - 1, boundaryType), startOffset, endOffset);
}

QString EditorAccessibility::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    const qsizetype at = unitsAt(offset);
    const std::optional<Span> here = unitAt(at, boundaryType);
    // Nothing comes after a span that reaches the end.
    if (!here || here->end >= view()->length())
        return answer(std::nullopt, startOffset, endOffset);
    return answer(unitAt(here->end, boundaryType), startOffset, endOffset);
}

QRect EditorAccessibility::characterRect(int offset) const
{
    QuendrilTextView* view = this->view();
    // Here -1 gives an empty rect, not the end of the text.
    const qsizetype at = offset < 0 ? -1 : unitsAt(offset);
    if (at < 0 || at > view->length())
        return QRect();
    const ScintillaCalls& sci = view->scintilla();
    const TextPositions& positions = view->positions();
    const qsizetype byte = positions.toBytes(at);
    const QPoint topLeft(int(sci.pointXFromPosition(byte)), int(sci.pointYFromPosition(byte)));
    const int height = int(sci.textHeight());
    int width = height / 2; // the line end and the end of the text have no glyph
    // When the next character sits on the same row, the width is the distance to it, at least 1.
    // When it wraps to another row, the half-height width is kept.
    if (at < view->length() && view->storage()[at] != QLatin1Char('\n') &&
        view->storage()[at] != QLatin1Char('\r')) {
        const Span character = unitAt(at, QAccessible::CharBoundary).value_or(Span{});
        const qsizetype next = positions.toBytes(character.end);
        if (sci.pointYFromPosition(next) == topLeft.y())
            width = std::max(1, int(sci.pointXFromPosition(next)) - topLeft.x());
    }
    // Scintilla's coordinates are in the viewport, and the bus expects screen coordinates.
    return QRect(view->viewport()->mapToGlobal(topLeft), QSize(width, height));
}

int EditorAccessibility::offsetAtPoint(const QPoint& point) const
{
    QuendrilTextView* view = this->view();
    const std::optional<qsizetype> byte =
        view->scintilla().characterAtPoint(view->viewport()->mapFromGlobal(point));
    // -1 when no character is under the point.
    return byte ? int(toPoints(view->positions().toUnits(*byte))) : -1;
}

void EditorAccessibility::scrollToSubstring(int startIndex, int endIndex)
{
    view()->scrollRangeToVisible({toUnits(startIndex), toUnits(std::max(startIndex, endIndex))});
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
    // Edits to a read-only view are refused without a signal.
    if (view->isReadOnly())
        return;
    view->setSelectedRange(
        {toUnits(std::min(startOffset, endOffset)), toUnits(std::max(startOffset, endOffset))});
    // Selects the range and types over it, so the change goes through the same path as typed text.
    view->insertTyping(text);
}

void installEditorAccessibility()
{
    // A static initialiser runs the installation once, however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(editorInterface);
        return true;
    }();
    (void)installed;
}

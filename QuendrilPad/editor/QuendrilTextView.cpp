#include "QuendrilPad/editor/QuendrilTextView.h"

#include "QuendrilPad/base/Perf.h"
#include "QuendrilCore/code/CodeMarking.h"
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/text/LineEditing.h"
#include "QuendrilCore/text/LinkFinder.h"
#include "QuendrilPad/editor/CaretSurroundings.h"
#include "QuendrilPad/editor/EditorAccessibility.h"
#include "QuendrilPad/editor/EditorKeyMap.h"
#include "QuendrilPad/editor/TextViewClient.h"
#include "QuendrilPad/editor/TypingRepaint.h"
#include "QuendrilPad/editor/WrapPacer.h"

#include <Qsci/qscicommandset.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace {
// A command's edits past this many are applied as one replacement.
constexpr qsizetype mergedEditsFrom = 64;
} // namespace

QuendrilTextView::QuendrilTextView(QWidget* parent)
    : QsciScintilla(parent)
    , m_sci(this)
    , m_positions(m_sci)
    , m_tracker(m_sci, m_positions, m_undo)
{
    installEditorAccessibility();
    WrapPacer::install();
    setUtf8(true);
    m_sci.configureForEditor();
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setWrapMode(WrapNone);
    setAutoIndent(false);
    setBraceMatching(NoBraceMatch);
    setAutoCompletionSource(AcsNone);
    setCaretLineVisible(false);
    setEolVisibility(false);
    EditorKeyMap::removeScintillaKeys(*standardCommands());
    viewport()->setMouseTracking(true);

    onOpenURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    pasteboardForPaste = []() -> std::optional<QString> {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    };
    m_undo.applyInverse = [this](const UndoHistory::TextChange& change) {
        const TextRange range{change.position, change.position + change.inserted.size()};
        replaceRange(range, change.removed);
        const qsizetype caret = change.position + change.removed.size();
        setSelectedRange({caret, caret});
        m_sci.scrollCaret();
    };

    m_tracker.onCompleted = [this](qsizetype position, const QString& removed,
                                   const QString& inserted) {
        EditorAccessibility::textChanged(this, position, removed, inserted);
    };

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                m_tracker.modified(position, type, length);
            });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this,
            [this](int updated) { updateUI(updated); });
}

QuendrilTextView::~QuendrilTextView() = default;

void QuendrilTextView::setClient(TextViewClient* client)
{
    m_client = client;
    m_tracker.setClient(client);
}

void QuendrilTextView::updateUI(int updated)
{
    m_tracker.finish();
    if (updated & SC_UPDATE_SELECTION)
        snapSelectionToCharacters();
    if ((updated & SC_UPDATE_SELECTION) && m_client)
        m_client->selectionDidChange();
    if (updated & SC_UPDATE_SELECTION)
        EditorAccessibility::selectionChanged(this);
    // Scintilla tells the input method of nothing; without this it would work on where the
    // caret was when the view got the focus.
    if (updated & SC_UPDATE_SELECTION)
        updateMicroFocus();
    if ((updated & (SC_UPDATE_V_SCROLL | SC_UPDATE_H_SCROLL)) && m_client)
        m_client->viewDidScroll();
}

// Scintilla takes the noncharacters U+FDD0 ... U+FDEF, U+FFFE and U+FFFF for invalid bytes and
// moves the caret into them byte by byte; a caret or anchor inside a character's bytes would let
// its own editing split the character. Such a position goes to the character's start, or to its
// end when the caret is moving forward.
// A rectangle becomes the stream between its anchor and caret: the view edits one stream, and
// a column highlighted while the span between its corners is edited would hide what changes.
void QuendrilTextView::snapSelectionToCharacters()
{
    const long length = m_sci.length();
    const auto inside = [this, length](long position) {
        return position > 0 && position < length && (m_sci.byteAt(position) & 0xC0) == 0x80;
    };
    const auto snap = [&](long position, bool forward) {
        while (inside(position))
            position += forward ? 1 : -1;
        return position;
    };
    const long caret = m_sci.caret();
    const long anchor = m_sci.anchor();
    const bool forward = caret > m_lastCaretByte;
    const long snappedCaret = snap(caret, forward);
    const long snappedAnchor = anchor == caret ? snappedCaret : snap(anchor, anchor > caret);
    if (snappedCaret != caret || snappedAnchor != anchor || !m_sci.isStreamSelection())
        m_sci.setSelection(snappedAnchor, snappedCaret);
    m_lastCaretByte = snappedCaret;
}

TextRange QuendrilTextView::selectedRange() const
{
    const qsizetype start = m_positions.toUnits(m_sci.selectionStart());
    const qsizetype end = m_positions.toUnits(m_sci.selectionEnd());
    return {start, std::max(start, end)};
}

void QuendrilTextView::setSelectedRange(TextRange range)
{
    const qsizetype length = this->length();
    const qsizetype lower = std::clamp<qsizetype>(range.lower, 0, length);
    const qsizetype upper = std::clamp<qsizetype>(range.upper, lower, length);
    // A caret kept from another text (a reload, a restored session, a screen reader's offset)
    // may fall between a CR and its LF; typing there would split the pair, so it goes to the
    // line's end, where Scintilla draws it anyway. A selection keeps its ends: a found match
    // may begin or end inside the pair.
    const auto outsidePair = [this, caret = lower == upper](qsizetype byte) {
        return caret && byte > 0 && byte < m_sci.length() && m_sci.byteAt(byte - 1) == '\r' &&
                       m_sci.byteAt(byte) == '\n'
                   ? byte - 1
                   : byte;
    };
    m_lastCaretByte = outsidePair(m_positions.toBytes(upper));
    m_sci.setSelection(outsidePair(m_positions.toBytes(lower)), m_lastCaretByte);
    m_caretColumnStale = true;
}

void QuendrilTextView::scrollRangeToVisible(TextRange range)
{
    m_sci.scrollRange(m_positions.toBytes(range.upper), m_positions.toBytes(range.lower));
}

QString QuendrilTextView::textIn(TextRange range) const
{
    const qsizetype lower = m_positions.toBytes(range.lower);
    const qsizetype upper = m_positions.toBytes(range.upper);
    if (upper <= lower)
        return QString();
    return QString::fromUtf8(m_sci.rangePointer(lower, upper - lower), upper - lower);
}

void QuendrilTextView::replaceRange(TextRange range, const QString& replacement)
{
    m_tracker.replace(range, replacement);
}

void QuendrilTextView::setWholeText(const QString& text)
{
    m_tracker.load(text);
    m_undo.removeAllActions();
    // Every character is new: a reload from the file counts as an edit to whoever waits on one.
    ++m_editCount;
}

void QuendrilTextView::applyCommand(const EditResult& result, const QString& undoName)
{
    if (result.edit.isNoOp())
        return;
    ++m_commandDepth;
    // A result equal to the text (a line moved past its twin) is no edit: the document hears of
    // none, and an add-on still running keeps its output.
    const TextRange range = result.edit.range;
    if (QStringView(storage()).sliced(range.lower, range.length()) != result.edit.replacement) {
        const UndoHistory::NamedStep step(m_undo, undoName);
        replaceRange(range, result.edit.replacement);
    }
    setSelectedRange(result.selection);
    scrollRangeToVisible(result.selection);
    --m_commandDepth;
}

void QuendrilTextView::applyCommand(const EditResult& result, EditorCommand::Id command)
{
    applyCommand(result, EditorCommand::get(command).undoName);
}

void QuendrilTextView::applyCommandEdits(QList<TextEdit> edits, const QString& undoName)
{
    std::sort(edits.begin(), edits.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.range.lower > b.range.lower; });
    // Each edit moves the text after it, in both copies and in Scintilla: tens of thousands of
    // them (a Replace All over a long log) would hold the window for minutes. Past a few they
    // are one replacement of the span they cover, the selection carried as they would move it.
    std::optional<TextRange> selection;
    if (edits.size() > mergedEditsFrom) {
        const QString& text = storage();
        const TextRange span{edits.last().range.lower, edits.first().range.upper};
        QString merged;
        qsizetype at = span.lower;
        for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
            merged += QStringView(text).sliced(at, edit->range.lower - at);
            merged += edit->replacement;
            at = edit->range.upper;
        }
        const auto moved = [&edits](qsizetype position) {
            qsizetype delta = 0;
            for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
                if (edit->range.lower >= position)
                    break;
                if (edit->range.upper > position)
                    return edit->range.lower + delta;
                delta += edit->replacement.size() - edit->range.length();
            }
            return position + delta;
        };
        const TextRange before = selectedRange();
        selection = TextRange{moved(before.lower), moved(before.upper)};
        edits = {TextEdit{span, merged}};
    }
    ++m_commandDepth;
    {
        const UndoHistory::NamedStep step(m_undo, undoName);
        for (const TextEdit& edit : edits)
            replaceRange(edit.range, edit.replacement);
    }
    --m_commandDepth;
    if (selection)
        setSelectedRange(*selection);
}

void QuendrilTextView::insertPlain(const QString& text)
{
    const qsizetype start = replaceSelectionAsPaste(text);
    const qsizetype caret = start + text.size();
    setSelectedRange({caret, caret});
    m_sci.scrollCaret();
    m_undo.breakCoalescing();
}

qsizetype QuendrilTextView::replaceSelectionAsPaste(const QString& text)
{
    const TextRange selection = selectedRange();
    m_undo.breakCoalescing();
    const UndoHistory::NamedStep step(m_undo,
                                      EditorCommand::get(EditorCommand::Id::paste).undoName);
    replaceRange(selection, text);
    return selection.lower;
}

void QuendrilTextView::insertTyping(const QString& text)
{
    const TextRange selection = selectedRange();
    const qsizetype caret = selection.lower + text.size();
    applyTyping({{selection, text}, {caret, caret}});
}

void QuendrilTextView::setTextInsets(int horizontal, int vertical)
{
    m_sci.setTextMargins(horizontal, horizontal);
    setViewportMargins(0, vertical, 0, vertical);
}

// Line commands.

void QuendrilTextView::duplicateLine()
{
    applyCommand(LineEditing::duplicateLine(storage(), selectedRange()),
                 EditorCommand::Id::duplicateLine);
}

void QuendrilTextView::deleteLine()
{
    if (length() == 0)
        return;
    applyCommand(LineEditing::deleteLine(storage(), selectedRange()),
                 EditorCommand::Id::deleteLine);
}

void QuendrilTextView::moveLineUp()
{
    if (const auto result =
            LineEditing::moveLines(storage(), selectedRange(), LineEditing::LineDirection::up))
        applyCommand(*result, EditorCommand::Id::moveLineUp);
}

void QuendrilTextView::moveLineDown()
{
    if (const auto result =
            LineEditing::moveLines(storage(), selectedRange(), LineEditing::LineDirection::down))
        applyCommand(*result, EditorCommand::Id::moveLineDown);
}

void QuendrilTextView::indentLines()
{
    applyCommand(LineEditing::indent(storage(), selectedRange()), EditorCommand::Id::indentLines);
}

void QuendrilTextView::outdentLines()
{
    const QString& text = storage();
    const EditResult result = LineEditing::outdent(text, selectedRange(), m_tabWidth);
    const TextRange range = result.edit.range;
    if (QStringView(text).mid(range.lower, range.length()) == result.edit.replacement)
        return;
    applyCommand(result, EditorCommand::Id::outdentLines);
}

void QuendrilTextView::joinLines()
{
    applyCommand(LineEditing::joinLines(storage(), selectedRange()), EditorCommand::Id::joinLines);
}

void QuendrilTextView::insertLineBelow()
{
    applyCommand(
        LineEditing::insertLine(storage(), selectedRange(), LineEditing::NewLinePlace::below),
        EditorCommand::Id::insertLineBelow);
}

void QuendrilTextView::insertLineAbove()
{
    applyCommand(
        LineEditing::insertLine(storage(), selectedRange(), LineEditing::NewLinePlace::above),
        EditorCommand::Id::insertLineAbove);
}

void QuendrilTextView::selectLine()
{
    const TextRange range = LineEditing::selectLine(storage(), selectedRange());
    setSelectedRange(range);
    scrollRangeToVisible(range);
}

// JSON.

void QuendrilTextView::formatJSON()
{
    const auto result = JSONFormatter::formatSelection(storage(), selectedRange());
    if (result) {
        applyCommand(*result, EditorCommand::Id::formatJSON);
        return;
    }
    if (!onStatus)
        return;
    switch (result.error()) {
    case JSONFormatProblem::tooLarge:
        onStatus(QStringLiteral("Too large to format (over 5 MB)"));
        break;
    case JSONFormatProblem::notValid:
        onStatus(QStringLiteral("Not valid JSON"));
        break;
    case JSONFormatProblem::alreadyFormatted:
        onStatus(QStringLiteral("JSON is already formatted"));
        break;
    }
}

void QuendrilTextView::paste()
{
    Perf::begin(QStringLiteral("paste→pretty"));
    const std::optional<QString> raw = pasteboardForPaste ? pasteboardForPaste() : std::nullopt;
    if (!raw || isReadOnly())
        return;
    const std::optional<QString> pretty = JSONFormatter::prettyPrint(*raw, 4);
    if (!pretty) {
        insertPlain(*raw);
        return;
    }
    // The pasted text is a step of its own, but it is replaced before anything is shown: a caret
    // put after it and scrolled to would have Scintilla lay out what is often one line of
    // megabytes.
    const qsizetype start = replaceSelectionAsPaste(*raw);
    m_undo.breakCoalescing();
    const qsizetype caret = start + pretty->size();
    applyCommand({TextEdit{{start, start + raw->size()}, *pretty}, {caret, caret}},
                 EditorCommand::Id::formatJSON);
    Perf::end(QStringLiteral("paste→pretty"));
}

void QuendrilTextView::pasteRaw()
{
    const std::optional<QString> raw = pasteboardForPaste ? pasteboardForPaste() : std::nullopt;
    if (raw && !isReadOnly())
        insertPlain(*raw);
}

void QuendrilTextView::pasteAsPlainText()
{
    pasteRaw();
}

// Code marking.

void QuendrilTextView::markAsBash()
{
    applyCommand(CodeMarking::mark(storage(), selectedRange(), CodeLanguage::bash),
                 EditorCommand::Id::markAsBash);
}

void QuendrilTextView::markAsSQL()
{
    applyCommand(CodeMarking::mark(storage(), selectedRange(), CodeLanguage::sql),
                 EditorCommand::Id::markAsSQL);
}

void QuendrilTextView::removeCodeMarkers()
{
    if (const auto result = CodeMarking::removeMarkers(storage(), selectedRange()))
        applyCommand(*result, EditorCommand::Id::removeCodeMarkers);
}

// Keys.

// The keys below read only the units near the caret, through the edits a long text holds back
// (see storage): a unit or two on either side for a deletion, the line's start for a new
// line's indent.
namespace {

constexpr qsizetype nearCaret = 2;
constexpr qsizetype lineLookBack = 1024;

TextRange shifted(TextRange range, qsizetype by)
{
    return {range.lower + by, range.upper + by};
}

EditResult shifted(EditResult result, qsizetype by)
{
    result.edit.range = shifted(result.edit.range, by);
    result.selection = shifted(result.selection, by);
    return result;
}

} // namespace

// Backspace or Delete, given two units on each side of the caret.
void QuendrilTextView::deleteNearCaret(std::optional<EditResult> (*deletion)(QStringView, TextRange))
{
    const TextRange selection = selectedRange();
    const qsizetype from = std::max<qsizetype>(0, selection.lower - nearCaret);
    const qsizetype to = std::min(length(), selection.lower + nearCaret);
    if (const auto result = deletion(storageMid(from, to - from), shifted(selection, -from)))
        applyTyping(shifted(*result, from));
}

void QuendrilTextView::insertNewline()
{
    const TextRange selection = selectedRange();
    const qsizetype from = std::max<qsizetype>(0, selection.lower - lineLookBack);
    const qsizetype to = std::min(length(), selection.lower + 1);
    const QString near = storageMid(from, to - from);
    const TextRange inNear = shifted(selection, -from);
    // Exact once the line's start lies inside; a longer line is read whole.
    if (from == 0 || LineEditing::lineRange(near, inNear.lower).lower > 0)
        applyTyping(shifted(LineEditing::newline(near, inNear), from));
    else
        applyTyping(LineEditing::newline(storage(), selection));
}

void QuendrilTextView::insertTab()
{
    const TextRange selection = selectedRange();
    if (!selection.isEmpty() && textIn(selection).contains(QLatin1Char('\n'))) {
        indentLines();
        return;
    }
    insertTyping(QStringLiteral("\t"));
}

void QuendrilTextView::insertBacktab()
{
    outdentLines();
}

void QuendrilTextView::cancelOperation()
{
    if (m_client && m_client->closeFindBar())
        return;
    if (onCancel)
        onCancel();
}

void QuendrilTextView::undo()
{
    m_undo.undo();
}

void QuendrilTextView::redo()
{
    m_undo.redo();
}

void QuendrilTextView::cut()
{
    const TextRange selection = selectedRange();
    if (selection.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(textIn(selection));
    m_undo.breakCoalescing();
    {
        const UndoHistory::NamedStep step(m_undo,
                                          EditorCommand::get(EditorCommand::Id::cut).undoName);
        replaceRange(selection, QString());
    }
    setSelectedRange({selection.lower, selection.lower});
}

void QuendrilTextView::deleteBackward()
{
    deleteNearCaret(LineEditing::deleteBackward);
}

void QuendrilTextView::deleteForward()
{
    deleteNearCaret(LineEditing::deleteForward);
}

void QuendrilTextView::applyTyping(const EditResult& result)
{
    m_undo.beginTyping();
    const qsizetype from = m_positions.toBytes(result.edit.range.lower);
    const qsizetype to = m_positions.toBytes(result.edit.range.upper);
    const TypingRepaint repaint(viewport(), m_sci,
                                std::min<qsizetype>(from, m_sci.selectionStart()),
                                std::max<qsizetype>(to, m_sci.selectionEnd()));
    replaceRange(result.edit.range, result.edit.replacement);
    setSelectedRange(result.selection);
    m_sci.scrollCaret();
}

void QuendrilTextView::keyPressEvent(QKeyEvent* event)
{
    // A modifier pressed on its own draws nothing: timed, it would run until whatever drew next
    // (the caret's blink, or the window a Ctrl shortcut opens), however long it was held.
    if (!EditorKeyMap::isModifierKey(*event))
        Perf::begin(QStringLiteral("keystroke→draw"));
    if (const auto binding = EditorKeyMap::binding(*event)) {
        if (!binding->edits || !isReadOnly())
            (this->*binding->action)();
        event->accept();
        return;
    }
    if (EditorKeyMap::isTypedText(*event)) {
        // Typed text goes in whole, surrogate pairs and several characters at once included.
        if (!isReadOnly())
            insertTyping(event->text());
        event->accept();
        paintDamageNow();
        return;
    }
    const bool plainOrShift =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plainOrShift && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        // Scintilla's own Backspace removes one byte of a noncharacter; ours removes characters.
        if (!isReadOnly())
            event->key() == Qt::Key_Backspace ? deleteBackward() : deleteForward();
        event->accept();
        paintDamageNow();
        return;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        m_undo.beginTyping();
    else
        m_undo.breakCoalescing();
    if (std::exchange(m_caretColumnStale, false))
        m_sci.chooseCaretX();
    if (event->text().size() > 1) {
        // Scintilla throws on a key event holding more than one character; it gets the key alone.
        QKeyEvent keyOnly(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                          event->isAutoRepeat(), quint16(event->count()));
        QsciScintilla::keyPressEvent(&keyOnly);
        event->setAccepted(keyOnly.isAccepted());
    } else {
        QsciScintilla::keyPressEvent(event);
    }
    m_tracker.finish();
    snapSelectionToCharacters();
    paintDamageNow();
}

// Shows a handled key at once: what the key damaged is painted and flushed now, instead of when
// the event loop next reaches the posted update request. Keys coming faster than a frame are
// left to the posted, coalesced update, so a burst of keys is not painted key by key.
void QuendrilTextView::paintDamageNow()
{
    if (m_lastImmediatePaint.isValid() && m_lastImmediatePaint.elapsed() < immediatePaintInterval)
        return;
    QWidget* top = window();
    if (!top->isVisible())
        return;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(top, &request);
    m_lastImmediatePaint.start();
}

// Input methods.

namespace {

// A range that splits no surrogate pair: input methods may count characters where Qt says
// units.
TextRange wholeCharacters(const QuendrilTextView& view, TextRange range)
{
    const auto splitsPair = [&view](qsizetype position) {
        if (position <= 0 || position >= view.length())
            return false;
        const QString around = view.storageMid(position - 1, 2);
        return around.size() == 2 && around[0].isHighSurrogate() && around[1].isLowSurrogate();
    };
    if (splitsPair(range.lower))
        --range.lower;
    if (splitsPair(range.upper))
        ++range.upper;
    return range;
}

} // namespace

void QuendrilTextView::inputMethodEvent(QInputMethodEvent* event)
{
    event->accept();
    // Only committed text reaches the text: a composition put inside the text would reach the
    // sheet as edits, so it is drawn over the text instead. A replacement counts UTF-16 units
    // from the caret the input method was told of (inputMethodQuery), and is what the commit
    // replaces instead of the selection; input methods delete around the caret with a
    // replacement and no commit.
    const QString composition = isReadOnly() ? QString() : event->preeditString();
    if (composition != m_composition) {
        m_composition = composition;
        viewport()->update();
    }
    const QString& commit = event->commitString();
    const bool replaces = event->replacementStart() != 0 || event->replacementLength() > 0;
    if (isReadOnly() || (commit.isEmpty() && !replaces))
        return;
    TextRange range = selectedRange();
    if (replaces) {
        const qsizetype caret = m_positions.toUnits(m_sci.caret());
        const qsizetype start = caret + event->replacementStart();
        const qsizetype lower = std::clamp<qsizetype>(start, 0, length());
        const qsizetype upper =
            std::clamp<qsizetype>(start + std::max(0, event->replacementLength()), lower, length());
        range = wholeCharacters(*this, {lower, upper});
    }
    const qsizetype caret = range.lower + commit.size();
    applyTyping({{range, commit}, {caret, caret}});
    paintDamageNow();
}

QVariant QuendrilTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Scintilla answers these in bytes of a paragraph, but input methods count UTF-16 units
    // of the text they are given.
    switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImCurrentSelection:
        break;
    default:
        return QsciScintilla::inputMethodQuery(query);
    }
    const CaretSurroundings around = CaretSurroundings::of(m_sci);
    switch (query) {
    case Qt::ImSurroundingText:
        return around.text;
    case Qt::ImCursorPosition:
        return around.caret;
    case Qt::ImAnchorPosition:
        return around.anchor;
    default:
        return around.selected;
    }
}

// Mouse and menu.

std::optional<FoundLink> QuendrilTextView::link(QPoint point) const
{
    const std::optional<qsizetype> position = m_sci.characterAtPoint(point);
    if (!position)
        return std::nullopt; // beside the text
    return LinkFinder::linkAt(m_positions.toUnits(*position), storage());
}

qsizetype QuendrilTextView::unitAt(QPoint point) const
{
    return m_positions.toUnits(m_sci.positionFromPoint(point));
}

bool QuendrilTextView::canPaste() const
{
    return !isReadOnly() && pasteboardForPaste && pasteboardForPaste().has_value();
}

std::unique_ptr<QMenu> QuendrilTextView::makeContextMenu(std::optional<QPoint> viewportPoint)
{
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](EditorCommand::Id id) {
        const EditorCommand& command = EditorCommand::get(id);
        menu->addAction(command.title, this, command.action);
    };
    add(EditorCommand::Id::markAsBash);
    add(EditorCommand::Id::markAsSQL);
    if (CodeMarking::block(selectedRange(), storage()))
        add(EditorCommand::Id::removeCodeMarkers);
    if (addOnItems) {
        const QList<QAction*> items =
            addOnItems(menu.get(), viewportPoint ? link(*viewportPoint) : std::nullopt);
        if (!items.isEmpty()) {
            menu->addSeparator();
            menu->addActions(items);
        }
    }
    return menu;
}

void QuendrilTextView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    if (byMouse) {
        // The menu's commands act on the selection, so a click away from it brings the caret to
        // where the user is looking, as a left click would.
        const TextRange selection = selectedRange();
        const std::optional<qsizetype> clicked = m_sci.characterAtPoint(event->pos());
        const bool inside = clicked && selection.contains(m_positions.toUnits(*clicked));
        if (!inside) {
            const qsizetype caret = unitAt(event->pos());
            setSelectedRange({caret, caret});
        }
    }
    const std::unique_ptr<QMenu> menu =
        makeContextMenu(byMouse ? std::optional<QPoint>(event->pos()) : std::nullopt);
    menu->exec(event->globalPos());
    event->accept();
}

void QuendrilTextView::mousePressEvent(QMouseEvent* event)
{
    m_undo.breakCoalescing();
    if (event->button() == Qt::MiddleButton) {
        // The X11 primary selection, pasted where the click is; Scintilla's own middle-click
        // paste would convert its line endings.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !isReadOnly()) {
            const QString text = clipboard->text(QClipboard::Selection);
            const qsizetype units = unitAt(event->position().toPoint());
            setSelectedRange({units, units});
            if (!text.isEmpty())
                insertPlain(text);
        }
        event->accept();
        return;
    }
    m_pressedLink.reset();
    const bool plain = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                              Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plain && event->button() == Qt::LeftButton)
        m_pressedLink = link(event->position().toPoint());
    QsciScintilla::mousePressEvent(event);
    m_tracker.finish();
    snapSelectionToCharacters();
}

void QuendrilTextView::mouseReleaseEvent(QMouseEvent* event)
{
    QsciScintilla::mouseReleaseEvent(event);
    m_tracker.finish();
    snapSelectionToCharacters();
    const std::optional<FoundLink> pressed = std::exchange(m_pressedLink, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton)
        return;
    const TextRange selection = selectedRange();
    if (selection.isEmpty() && selection.lower >= pressed->range.location &&
        selection.lower <= pressed->range.end() && onOpenURL)
        onOpenURL(pressed->url);
}

void QuendrilTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_pressedLink.reset();
    QsciScintilla::mouseDoubleClickEvent(event);
}

void QuendrilTextView::mouseMoveEvent(QMouseEvent* event)
{
    QsciScintilla::mouseMoveEvent(event); // a drag that moves text deletes it from here
    m_tracker.finish();
    snapSelectionToCharacters();
    if (event->buttons() != Qt::NoButton)
        return;
    const bool overLink = link(event->position().toPoint()).has_value();
    if (overLink)
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (m_pointing)
        viewport()->setCursor(Qt::IBeamCursor);
    m_pointing = overLink;
}

void QuendrilTextView::wheelEvent(QWheelEvent* event)
{
    // Scintilla zooms on Ctrl with the wheel; the text size is a setting, so the text is not
    // zoomed behind its back.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    QsciScintilla::wheelEvent(event);
}

void QuendrilTextView::paintEvent(QPaintEvent* event)
{
    QsciScintilla::paintEvent(event);
    if (!m_composition.isEmpty())
        paintComposition();
    Perf::editorDrew();
    if (onDraw)
        onDraw();
}

// Over the text after the caret, underlined, in the text's font and colours.
void QuendrilTextView::paintComposition()
{
    QFont font = m_sci.defaultFont();
    font.setUnderline(true);
    const QFontMetrics metrics(font, viewport());
    const qsizetype caret = m_sci.caret();
    const int x = int(m_sci.pointXFromPosition(caret));
    const int top = int(m_sci.pointYFromPosition(caret));
    const int baseline = top + int(m_sci.extraAscent()) + metrics.ascent();
    QPainter painter(viewport());
    painter.fillRect(
        QRect(x, top, metrics.horizontalAdvance(m_composition), int(m_sci.textHeight())),
        m_sci.defaultBackground());
    painter.setFont(font);
    painter.setPen(m_sci.defaultForeground());
    painter.drawText(QPoint(x, baseline), m_composition);
}

bool QuendrilTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void QuendrilTextView::dropEvent(QDropEvent* event)
{
    // Scintilla converts line endings of dropped text; it is inserted here, as it was dragged.
    if (!event->mimeData()->hasText() || isReadOnly()) {
        event->ignore();
        return;
    }
    const qsizetype units = unitAt(event->position().toPoint());
    const bool fromHere = event->source() == this || event->source() == viewport();
    if (fromHere && event->dropAction() == Qt::MoveAction) {
        // Within the editor a drag moves the selection; the drag source sees a move onto
        // itself and leaves the text alone.
        moveText(selectedRange(), units);
        event->setDropAction(Qt::MoveAction);
    } else {
        setSelectedRange({units, units});
        insertPlain(event->mimeData()->text());
        event->setDropAction(Qt::CopyAction);
    }
    event->accept();
}

void QuendrilTextView::moveText(TextRange range, qsizetype to)
{
    if (range.isEmpty() || (to >= range.lower && to <= range.upper))
        return;
    const QString moved = textIn(range);
    m_undo.breakCoalescing();
    qsizetype at = to;
    {
        const UndoHistory::NamedStep step(m_undo, QStringLiteral("Move"));
        if (to > range.upper) {
            replaceRange({to, to}, moved); // the later edit first, so the earlier range stays valid
            replaceRange(range, QString());
            at = to - moved.size();
        } else {
            replaceRange(range, QString());
            replaceRange({to, to}, moved);
        }
    }
    setSelectedRange({at, at + moved.size()});
    m_sci.scrollCaret();
}

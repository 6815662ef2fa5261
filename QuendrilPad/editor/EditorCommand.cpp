/*
 * Holds the editor's commands in one static array, ordered by Id, and answers three queries over
 * it: the whole list, a lookup by Id that indexes straight into the array, and a lookup by key
 * that scans every command's keys in table order. Each entry gives the title, up to three keys,
 * the view slot, the undo step name and whether the command edits. An entry with fewer than three
 * keys leaves the remaining slots as key 0, which no lookup matches. The array is built on first
 * use and lives until exit, so the references and spans handed out stay valid.
 */
#include "QuendrilPad/editor/EditorCommand.h"

#include "QuendrilPad/editor/QuendrilTextView.h"

namespace {

using Id = EditorCommand::Id;
using V = QuendrilTextView;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers none;

// Counts on cancelOperation being the last Id. If an Id is added after it without moving this, the
// table gains an entry that this count does not, and the static_assert below stops the build.
constexpr std::size_t commandCount = std::size_t(Id::cancelOperation) + 1;

// Indexed by Id. Built once, from literals, so reading it never allocates.
const EditorCommand* table()
{
    // Entries must follow the order of Id, because get() uses the Id's value as the index. forKey
    // scans in this order, so if two commands shared a key the earlier entry would win; no key and
    // modifier pair appears twice here. Entries with an empty title (newline, tab, backtab,
    // cancel) are run only by keys. Entries with no keys (paste as plain text, the code markers)
    // are run only from menus.
    static const EditorCommand commands[] = {
        {Id::undo, QStringLiteral("Undo"), {{{Qt::Key_Z, ctrl}}}, &V::undo, {}, true},
        {Id::redo,
         QStringLiteral("Redo"),
         {{{Qt::Key_Z, ctrl | shift}, {Qt::Key_Y, ctrl}}},
         &V::redo,
         {},
         true},
        {Id::cut,
         QStringLiteral("Cut"),
         {{{Qt::Key_X, ctrl}, {Qt::Key_Delete, shift}}},
         &V::cut,
         QStringLiteral("Cut"),
         true},
        {Id::paste,
         QStringLiteral("Paste"),
         {{{Qt::Key_V, ctrl}, {Qt::Key_Insert, shift}}},
         &V::paste,
         QStringLiteral("Paste"),
         true},
        {Id::pasteRaw,
         QStringLiteral("Paste Without Pretty Print"),
         {{{Qt::Key_V, ctrl | shift}}},
         &V::pasteRaw,
         QStringLiteral("Paste"),
         true},
        {Id::pasteAsPlainText,
         QStringLiteral("Paste as Plain Text"),
         {},
         &V::pasteAsPlainText,
         QStringLiteral("Paste"),
         true},
        {Id::formatJSON,
         QStringLiteral("Format JSON"),
         {{{Qt::Key_J, ctrl | alt}}},
         &V::formatJSON,
         QStringLiteral("Format JSON"),
         true},
        {Id::duplicateLine,
         QStringLiteral("Duplicate Line"),
         {{{Qt::Key_D, ctrl | shift}}},
         &V::duplicateLine,
         QStringLiteral("Duplicate Line"),
         true},
        {Id::deleteLine,
         QStringLiteral("Delete Line"),
         {{{Qt::Key_K, ctrl | shift}}},
         &V::deleteLine,
         QStringLiteral("Delete Line"),
         true},
        {Id::moveLineUp,
         QStringLiteral("Move Line Up"),
         {{{Qt::Key_Up, ctrl | shift}}},
         &V::moveLineUp,
         QStringLiteral("Move Line Up"),
         true},
        {Id::moveLineDown,
         QStringLiteral("Move Line Down"),
         {{{Qt::Key_Down, ctrl | shift}}},
         &V::moveLineDown,
         QStringLiteral("Move Line Down"),
         true},
        {Id::indentLines,
         QStringLiteral("Indent"),
         {{{Qt::Key_BracketRight, ctrl}}},
         &V::indentLines,
         QStringLiteral("Indent"),
         true},
        {Id::outdentLines,
         QStringLiteral("Outdent"),
         {{{Qt::Key_BracketLeft, ctrl}}},
         &V::outdentLines,
         QStringLiteral("Outdent"),
         true},
        {Id::joinLines,
         QStringLiteral("Join Lines"),
         {{{Qt::Key_J, ctrl | shift}}},
         &V::joinLines,
         QStringLiteral("Join Lines"),
         true},
        {Id::insertLineBelow,
         QStringLiteral("Insert Line Below"),
         {{{Qt::Key_Return, ctrl}, {Qt::Key_Enter, ctrl}}},
         &V::insertLineBelow,
         QStringLiteral("Insert Line"),
         true},
        {Id::insertLineAbove,
         QStringLiteral("Insert Line Above"),
         {{{Qt::Key_Return, ctrl | shift}, {Qt::Key_Enter, ctrl | shift}}},
         &V::insertLineAbove,
         QStringLiteral("Insert Line"),
         true},
        {Id::selectLine,
         QStringLiteral("Select Line"),
         {{{Qt::Key_L, ctrl}}},
         &V::selectLine,
         {},
         false},
        {Id::markAsBash,
         QStringLiteral("Mark as Bash"),
         {},
         &V::markAsBash,
         QStringLiteral("Mark as Bash"),
         true},
        {Id::markAsSQL,
         QStringLiteral("Mark as SQL"),
         {},
         &V::markAsSQL,
         QStringLiteral("Mark as SQL"),
         true},
        {Id::removeCodeMarkers,
         QStringLiteral("Remove Code Marker"),
         {},
         &V::removeCodeMarkers,
         QStringLiteral("Remove Code Marker"),
         true},
        // Return and Shift+Return type a line break, which joins the typing step.
        {Id::insertNewline,
         {},
         {{{Qt::Key_Return, none}, {Qt::Key_Enter, none}, {Qt::Key_Return, shift}}},
         &V::insertNewline,
         {},
         true},
        {Id::insertTab, {}, {{{Qt::Key_Tab, none}}}, &V::insertTab, {}, true},
        {Id::insertBacktab,
         {},
         {{{Qt::Key_Backtab, none}, {Qt::Key_Backtab, shift}}},
         &V::insertBacktab,
         {},
         true},
        {Id::cancelOperation, {}, {{{Qt::Key_Escape, none}}}, &V::cancelOperation, {}, false},
    };
    // Fails the build when the number of entries and the number of Ids drift apart.
    static_assert(std::size(commands) == commandCount);
    return commands;
}

} // namespace

QKeySequence EditorCommand::shortcut() const
{
    // A first key of 0 means the command has no key at all, such as pasteAsPlainText, so menus
    // show no shortcut for it. Only the first key is shown: Redo shows Ctrl+Shift+Z and never
    // Ctrl+Y.
    if (keys[0].key == 0)
        return {};
    return QKeySequence(QKeyCombination(keys[0].modifiers, Qt::Key(keys[0].key)));
}

std::span<const EditorCommand> EditorCommand::all()
{
    // Spans the whole static array, which lives until exit, so the span never dangles.
    return {table(), commandCount};
}

const EditorCommand& EditorCommand::get(Id id)
{
    // The Id's value is the index. The assert catches a table whose order no longer matches Id,
    // but only in debug builds.
    const EditorCommand& command = table()[std::size_t(id)];
    Q_ASSERT(command.id == id);
    return command;
}

const EditorCommand* EditorCommand::forKey(int key, Qt::KeyboardModifiers modifiers)
{
    for (const EditorCommand& command : all()) {
        for (const Key& k : command.keys) {
            // The key != 0 test stops the unused slots, which hold key 0 with no modifiers, from
            // matching. Modifiers must be equal, not merely contained, so callers mask off extra
            // bits first. For example, Return with no modifiers finds insertNewline, Ctrl+Return
            // finds insertLineBelow, and Ctrl+Shift+Return finds insertLineAbove.
            if (k.key == key && k.key != 0 && k.modifiers == modifiers)
                return &command;
        }
    }
    // Null when no command binds this key with exactly these modifiers.
    return nullptr;
}

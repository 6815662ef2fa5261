#pragma once

#include <QKeySequence>
#include <QString>

#include <array>
#include <span>

class QuendrilTextView;

// One command of the editor's view, as the one table of them holds it: the title menus show,
// the keys the view binds, the view's slot, and the name of the undo step the command makes.
// The key map, the menus and the view's undo steps all read this table.
//
//   const EditorCommand& join = EditorCommand::get(EditorCommand::Id::joinLines);
//   menu->addAction(join.title, view, join.action)->setShortcut(join.shortcut());
struct EditorCommand {
    enum class Id {
        undo,
        redo,
        cut,
        paste,
        pasteRaw,
        pasteAsPlainText,
        formatJSON,
        duplicateLine,
        deleteLine,
        moveLineUp,
        moveLineDown,
        indentLines,
        outdentLines,
        joinLines,
        insertLineBelow,
        insertLineAbove,
        selectLine,
        markAsBash,
        markAsSQL,
        removeCodeMarkers,
        insertNewline,
        insertTab,
        insertBacktab,
        cancelOperation,
    };
    // A key with exactly these modifiers (Ctrl, Shift, Alt, Meta); key 0 is no key.
    struct Key {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
    };

    Id id;
    // Empty for commands that only keys run.
    QString title;
    // The first is the one menus show.
    std::array<Key, 3> keys;
    void (QuendrilTextView::*action)();
    // Empty when the command makes no step of its own.
    QString undoName;
    // False for commands that only move the selection or close something, which a read-only
    // view still runs.
    bool edits;

    // The first key as a shortcut; empty without keys.
    [[nodiscard]] QKeySequence shortcut() const;

    // Every command, in the order of Id.
    [[nodiscard]] static std::span<const EditorCommand> all();
    [[nodiscard]] static const EditorCommand& get(Id id);
    // The command a key with these modifiers runs, if any.
    [[nodiscard]] static const EditorCommand* forKey(int key, Qt::KeyboardModifiers modifiers);
};

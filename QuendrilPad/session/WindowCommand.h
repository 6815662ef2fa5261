#pragma once

#include <QKeySequence>
#include <QString>

#include <span>

// The tab and sheet commands that the main window carries out, as the one table of them holds
// them: the title a menu shows, the key that runs them, and the tag that tells the Tab items
// apart. The main window binds these keys, and a menu adds the window's own actions, so the keys
// live here only.
struct WindowCommand {
    enum class Id {
        newSheet,
        searchSheets,
        searchSheetsInFiles,
        closeTab,
        reopenClosedTab,
        togglePinTab,
        moveSheetToTrash,
        goToLine,
        selectNextTab,
        selectPreviousTab,
        selectTabByNumber,
    };

    Id id;
    QString title;
    // Empty for commands without a key.
    QKeySequence key;
    // 1 to 8 for the Tab items, 9 for the last tab; 0 otherwise.
    int tag = 0;

    // Every command, the Tab items in order of their tags.
    [[nodiscard]] static std::span<const WindowCommand> all();
    // The command a key with exactly these modifiers (Ctrl, Shift, Alt, Meta) runs, if any: its
    // key in the table, or one of the extra keys of the next and previous tab (Ctrl+Tab,
    // Ctrl+Shift+], Ctrl+Alt+Right and their opposites).
    [[nodiscard]] static const WindowCommand* forKey(int key, Qt::KeyboardModifiers modifiers);
};

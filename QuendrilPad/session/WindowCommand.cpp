/*
 * Builds the window's command table once and finds the command a pressed key runs. `makeTable`
 * fills ten fixed commands, then nine Alt+digit Tab items. `all` keeps the table in a
 * function-local static, so every span and every pointer from `forKey` refers to that one storage.
 * `forKey` tries the table's own keys first, then the extra next and previous tab keys.
 */
#include "QuendrilPad/session/WindowCommand.h"

#include <array>

namespace {

using Id = WindowCommand::Id;

std::array<WindowCommand, 19> makeTable()
{
    std::array<WindowCommand, 19> table{{
        {Id::newSheet, QStringLiteral("New Sheet"), QKeySequence(Qt::CTRL | Qt::Key_N)},
        {Id::searchSheets, QStringLiteral("Search Sheets…"), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {Id::searchSheetsInFiles, QStringLiteral("Search Sheets (Find in Files)"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {Id::closeTab, QStringLiteral("Close Tab"), QKeySequence(Qt::CTRL | Qt::Key_W)},
        {Id::reopenClosedTab, QStringLiteral("Reopen Closed Tab"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {Id::togglePinTab, QStringLiteral("Pin Tab"), {}},
        {Id::moveSheetToTrash, QStringLiteral("Move to Trash"), {}},
        {Id::goToLine, QStringLiteral("Go to Line…"), QKeySequence(Qt::CTRL | Qt::Key_G)},
        {Id::selectNextTab, QStringLiteral("Next Tab"), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        {Id::selectPreviousTab, QStringLiteral("Previous Tab"),
         QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
    }};
    // Alt and a digit, as terminals and browsers do; Ctrl and digits stay free.
    for (int tag = 1; tag <= 9; ++tag) {
        // Tag 1 lands at slot 10 and tag 9 at slot 18, just after the ten fixed entries at 0 to 9.
        // Qt's digit key codes are consecutive, so Key_0 + 3 is Key_3.
        table[size_t(9 + tag)] = {Id::selectTabByNumber,
                                  tag == 9 ? QStringLiteral("Last Tab")
                                           : QStringLiteral("Tab %1").arg(tag),
                                  QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + tag)), tag};
    }
    return table;
}

struct ExtraKey {
    Id id;
    int key;
    Qt::KeyboardModifiers modifiers;
};

// With Shift, a layout may report the bracket or the brace; Ctrl+Shift+Tab arrives as Backtab.
constexpr ExtraKey extraKeys[] = {
    {Id::selectNextTab, Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier},
    {Id::selectNextTab, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier},
    {Id::selectNextTab, Qt::Key_Tab, Qt::ControlModifier},
    {Id::selectNextTab, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier},
    {Id::selectPreviousTab, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier},
    {Id::selectPreviousTab, Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier},
    {Id::selectPreviousTab, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
    {Id::selectPreviousTab, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier},
};

} // namespace

std::span<const WindowCommand> WindowCommand::all()
{
    // Built on the first call and kept for the rest of the run, so returned pointers never dangle.
    static const std::array<WindowCommand, 19> table = makeTable();
    return table;
}

const WindowCommand* WindowCommand::forKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The combination compares key and modifiers as a whole, so Ctrl+Shift+N does not match
    // Ctrl+N.
    const QKeyCombination combination(modifiers, Qt::Key(key));
    for (const WindowCommand& command : all()) {
        // Only a sequence's first key is compared; commands without a key are skipped.
        if (!command.key.isEmpty() && command.key[0] == combination)
            return &command;
    }
    // Reached only when no table key matched; for example, Ctrl+Tab returns the table's Next Tab
    // entry.
    for (const ExtraKey& extra : extraKeys) {
        if (extra.key == key && extra.modifiers == modifiers) {
            for (const WindowCommand& command : all()) {
                if (command.id == extra.id)
                    return &command;
            }
        }
    }
    return nullptr;
}

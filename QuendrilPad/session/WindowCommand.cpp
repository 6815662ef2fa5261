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
        table[size_t(9 + tag)] = {Id::selectTabByNumber,
                                  tag == 9 ? QStringLiteral("Last Tab")
                                           : QStringLiteral("Tab %1").arg(tag),
                                  QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + tag)), tag};
    }
    return table;
}

} // namespace

std::span<const WindowCommand> WindowCommand::all()
{
    static const std::array<WindowCommand, 19> table = makeTable();
    return table;
}

/*
 * Decides how key presses reach the editor. It maps a press to a command in the table, tells typed
 * text apart from other keys, recognises bare modifier and lock presses, and clears the default
 * Scintilla keys of commands the editor handles itself or does not allow. binding keeps only Ctrl,
 * Shift, Alt and Meta before asking the command table, so other modifier bits never block an exact
 * match.
 */
#include "QuendrilPad/editor/EditorKeyMap.h"

#include "QuendrilPad/editor/EditorCommand.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QKeyEvent>

#include <algorithm>
#include <array>

namespace {

// Other bits, such as the keypad one, are dropped. Enter on the keypad therefore arrives as
// Key_Enter with no modifiers and finds insertNewline.
constexpr Qt::KeyboardModifiers relevant =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// Listed by Scintilla command id. removeScintillaKeys clears both bindings of each one found in a
// command set.
constexpr std::array removedCommands{
    QsciCommand::LineCut,
    QsciCommand::LineDelete,
    QsciCommand::LineTranspose,
    QsciCommand::LineDuplicate,
    QsciCommand::SelectionDuplicate,
    QsciCommand::SelectionLowerCase,
    QsciCommand::SelectionUpperCase,
    QsciCommand::LineCopy,
    QsciCommand::Undo,
    QsciCommand::Redo,
    QsciCommand::Paste,
    QsciCommand::SelectionCut,
    QsciCommand::Newline,
    QsciCommand::Tab,
    QsciCommand::Backtab,
    QsciCommand::Cancel,
    QsciCommand::Formfeed,
    QsciCommand::EditToggleOvertype,
    QsciCommand::ZoomIn,
    QsciCommand::ZoomOut,
    QsciCommand::ParaUp,
    QsciCommand::ParaUpExtend,
    QsciCommand::ParaDown,
    QsciCommand::ParaDownExtend,
    QsciCommand::MoveSelectedLinesUp,
    QsciCommand::MoveSelectedLinesDown,
    QsciCommand::VerticalCentreCaret,
    QsciCommand::ReverseLines,
    // The view edits one stream of text; a rectangle would be highlighted as a column while
    // the span between its corners was edited.
    QsciCommand::LineDownRectExtend,
    QsciCommand::LineUpRectExtend,
    QsciCommand::CharLeftRectExtend,
    QsciCommand::CharRightRectExtend,
    QsciCommand::HomeRectExtend,
    QsciCommand::VCHomeRectExtend,
    QsciCommand::LineEndRectExtend,
    QsciCommand::PageUpRectExtend,
    QsciCommand::PageDownRectExtend,
};

} // namespace

namespace EditorKeyMap {

const EditorCommand* binding(const QKeyEvent& event)
{
    return EditorCommand::forKey(event.key(), event.modifiers() & relevant);
}

bool isTypedText(const QKeyEvent& event)
{
    // Shift alone still counts as typing, so Shift+A types "A". Any of Ctrl, Alt or Meta makes the
    // press a non-text key, even when the event carries text.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // As Qt's own text editors do: a text that starts printable goes in whole, whatever follows.
    const QString text = event.text();
    // Codes below 0x20 are control characters, such as those Return, Tab and Backspace produce,
    // and 0x7F is Delete. An empty text, as from arrows or function keys, is never typed text.
    return !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F;
}

bool isModifierKey(const QKeyEvent& event)
{
    // Lock keys are included, so pressing Caps Lock alone counts as a modifier key.
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

void removeScintillaKeys(QsciCommandSet& commands)
{
    // Every command in the set is checked against the list. Both its main and alternate key are
    // set to 0, so neither default binding stays.
    for (QsciCommand* command : commands.commands()) {
        if (std::find(removedCommands.begin(), removedCommands.end(), command->command()) !=
            removedCommands.end()) {
            command->setKey(0);
            command->setAlternateKey(0);
        }
    }
}

} // namespace EditorKeyMap

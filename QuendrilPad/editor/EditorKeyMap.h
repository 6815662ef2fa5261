#pragma once

class QKeyEvent;
class QsciCommandSet;
struct EditorCommand;

// The editor's own keys (those of the command table, EditorCommand), and the Scintilla keys taken
// away because they are ours or would change the text behind the editor's back (case changes,
// line transposes, its own undo, paste and newline).
namespace EditorKeyMap {

// The command a key press runs, if the editor has one; Keypad and other modifiers are ignored.
const EditorCommand* binding(const QKeyEvent& event);
// Whether the key's text is typed text: it starts with a printable character and no Ctrl, Alt or
// Meta is held.
bool isTypedText(const QKeyEvent& event);
// Whether the key is a modifier or lock key pressed on its own (Shift, Ctrl, Caps Lock…).
bool isModifierKey(const QKeyEvent& event);
// Clears the Scintilla keys the editor replaces.
void removeScintillaKeys(QsciCommandSet& commands);

} // namespace EditorKeyMap

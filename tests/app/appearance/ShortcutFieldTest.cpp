/*
 * Checks how ShortcutField turns one key press into a shortcut text, a box title and a note,
 * either by sending synthetic key events or by calling handle() directly. The Recorder wires the
 * three callbacks (otherText, onChange, onRecording) and keeps what they report. Each recording
 * starts with beginRecording(). The tests expect it to end after exactly one non-modifier key
 * press, whether that press is recorded, refused with a note or clears the shortcut. Further tests
 * cover mapping shifted symbols back to digits, scan codes of the digit row, notes that last until
 * Escape, shortcut override while recording, the box's title and accessible text, and the focus
 * frame.
 */
#include "QuendrilPad/appearance/ShortcutField.h"

#include "QtPrinters.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// A field as the settings window wires it, with the other shortcut's text and a record of what
// it reported.
struct Recorder {
    // Declared before field, so it is constructed first and is a live parent when field is
    // created; as the parent it also deletes field.
    QWidget window;
    ShortcutField* field = new ShortcutField(&window);
    // Read through the otherText lambda on each call, so a test may change it after construction
    // and the field sees the new value at the next press.
    QString other = QStringLiteral("hyper+s");
    // Every text passed to onChange, in order; a refused press adds nothing.
    QStringList changes;
    // Every on/off passed to onRecording; one full recording leaves {true, false}.
    QList<bool> recording;

    explicit Recorder(const QString& text = QStringLiteral("ctrl+alt+s"))
    {
        // setText runs before onChange is assigned, so changes only holds what later presses
        // report.
        field->setText(text);
        // The lambdas capture this and read the Recorder's fields at call time, not copies taken
        // here.
        field->otherText = [this] { return other; };
        field->onChange = [this](const QString& text) { changes << text; };
        field->onRecording = [this](bool on) { recording << on; };
    }
    void press(int key, Qt::KeyboardModifiers modifiers)
    {
        // An event built from key and modifiers only, with no text and no native scan code, so the
        // field must decide from the Qt key alone.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        // sendEvent delivers synchronously, so the field has handled the press when this returns
        // and tests can check its state at once.
        QApplication::sendEvent(field, &event);
    }
    void record(int key, Qt::KeyboardModifiers modifiers)
    {
        field->beginRecording();
        press(key, modifiers);
    }
};

// Ctrl+Alt, the modifier pair most rows use.
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

} // namespace

TEST(ShortcutField, OneKeyPressIsRecordedClearedOrRefused)
{
    // One key press and its expected outcome: the stored text, the box's human title, the note
    // (none when nullopt) and whether onChange fires.
    struct Row {
        const char* name;
        QString text;  // the field's shortcut before
        QString other; // the other field's shortcut
        int key;
        Qt::KeyboardModifiers modifiers;
        QString expectedText;
        QString expectedTitle;
        std::optional<QStringView> expectedNote;
        bool changed;
    };
    // For example, Ctrl+Alt+Shift+Meta with S collapses to "hyper+s". "S + Alt + CTRL" counts as
    // the same keys as ctrl+alt+s, so it is refused with usedByOther, while adding Shift makes the
    // shortcut different. Backspace or Delete, bare or with Shift, clears to "" shown as "None".
    // With Meta or Ctrl, those keys are refused as unusableKey.
    const Row rows[] = {
        {"ctrl alt k is recorded", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_K, ctrlAlt,
         u"ctrl+alt+k"_qs, u"Ctrl+Alt+K"_qs, std::nullopt, true},
        {"alt alone is enough", u""_qs, u"hyper+s"_qs, Qt::Key_F5, Qt::AltModifier, u"alt+f5"_qs,
         u"Alt+F5"_qs, std::nullopt, true},
        {"all four modifiers are hyper", u""_qs, u"ctrl+alt+s"_qs, Qt::Key_S,
         ctrlAlt | Qt::ShiftModifier | Qt::MetaModifier, u"hyper+s"_qs, u"Hyper+S"_qs, std::nullopt,
         true},
        {"a shifted symbol of a key we cannot place", u"ctrl+alt+s"_qs, u"hyper+s"_qs,
         Qt::Key_Exclam, ctrlAlt | Qt::ShiftModifier, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs,
         ShortcutField::unusableKey, false},
        {"a keypad digit is not the digit row's", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_5,
         ctrlAlt | Qt::KeypadModifier, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs,
         ShortcutField::unusableKey, false},
        {"a digit row symbol without shift is not its digit", u"ctrl+alt+s"_qs, u"hyper+s"_qs,
         Qt::Key_Ampersand, ctrlAlt, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs, ShortcutField::unusableKey,
         false},
        {"a digit without shift is the digit", u""_qs, u"hyper+s"_qs, Qt::Key_1, ctrlAlt,
         u"ctrl+alt+1"_qs, u"Ctrl+Alt+1"_qs, std::nullopt, true},
        {"space", u""_qs, u"hyper+s"_qs, Qt::Key_Space, Qt::ControlModifier, u"ctrl+space"_qs,
         u"Ctrl+Space"_qs, std::nullopt, true},
        {"super c takes keys from other apps", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_C,
         Qt::MetaModifier, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs, ShortcutField::needsCtrlOrAlt,
         false},
        {"shift alone is not enough", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_K, Qt::ShiftModifier,
         u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs, ShortcutField::needsCtrlOrAlt, false},
        {"an arrow cannot be used", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_Left, ctrlAlt,
         u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs, ShortcutField::unusableKey, false},
        {"the other shortcut's keys", u"hyper+s"_qs, u"ctrl+alt+s"_qs, Qt::Key_S, ctrlAlt,
         u"hyper+s"_qs, u"Hyper+S"_qs, ShortcutField::usedByOther, false},
        {"the other's keys written differently", u""_qs, u"S + Alt + CTRL"_qs, Qt::Key_S, ctrlAlt,
         u""_qs, u"None"_qs, ShortcutField::usedByOther, false},
        {"the other's keys with shift are different", u"hyper+s"_qs, u"ctrl+alt+s"_qs, Qt::Key_S,
         ctrlAlt | Qt::ShiftModifier, u"ctrl+alt+shift+s"_qs, u"Ctrl+Alt+Shift+S"_qs, std::nullopt,
         true},
        {"backspace clears",
         u"ctrl+alt+s"_qs,
         u"hyper+s"_qs,
         Qt::Key_Backspace,
         {},
         u""_qs,
         u"None"_qs,
         std::nullopt,
         true},
        {"shift backspace clears", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_Backspace,
         Qt::ShiftModifier, u""_qs, u"None"_qs, std::nullopt, true},
        {"delete clears",
         u"ctrl+alt+s"_qs,
         u"hyper+s"_qs,
         Qt::Key_Delete,
         {},
         u""_qs,
         u"None"_qs,
         std::nullopt,
         true},
        {"super backspace is a key like any other", u"ctrl+alt+s"_qs, u"hyper+s"_qs,
         Qt::Key_Backspace, Qt::MetaModifier, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs,
         ShortcutField::unusableKey, false},
        {"ctrl delete is a key like any other", u"ctrl+alt+s"_qs, u"hyper+s"_qs, Qt::Key_Delete,
         Qt::ControlModifier, u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs, ShortcutField::unusableKey,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Recorder per row, so changes and recording start empty.
        Recorder r(row.text);
        // Set after construction; the field only reads it through otherText when the key arrives.
        r.other = row.other;
        r.record(row.key, row.modifiers);
        EXPECT_EQ(r.field->text(), row.expectedText);
        EXPECT_EQ(r.field->box()->text(), row.expectedTitle);
        // A refused press reports nothing; a recorded or clearing press reports its new text
        // exactly once, for example {""} for Backspace.
        EXPECT_EQ(r.changes, row.changed ? QStringList{row.expectedText} : QStringList{});
        EXPECT_EQ(r.field->note(), row.expectedNote
                                       ? std::optional<QString>(row.expectedNote->toString())
                                       : std::nullopt);
        // The label is expected to be hidden exactly when there is no note.
        EXPECT_EQ(r.field->noteLabel()->isHidden(), !row.expectedNote.has_value());
        // Each recording takes exactly one key press.
        EXPECT_FALSE(r.field->isRecording());
        // onRecording fires true at beginRecording and false after the single press, for refused
        // presses as well.
        EXPECT_EQ(r.recording, (QList<bool>{true, false}));
    }
}

TEST(ShortcutField, AShiftedSymbolIsTheDigitItsKeyGivesUnshifted)
{
    struct Row {
        const char* name;
        int key; // what Qt reports with Shift
        // The keysym the same physical key gives without Shift, written as its character; nullopt
        // when the key gives none.
        std::optional<quint32> unshifted;
        QString expectedText; // empty when refused
    };
    // The recorded digit comes from the unshifted keysym, not the symbol. Key_ParenLeft becomes 9
    // with the US map ('9') and 8 with the German map ('8'). An unshifted keysym that is no digit
    // ('+', '=') or none at all is refused with unusableKey.
    const Row rows[] = {
        {"us: shift 1 is !", Qt::Key_Exclam, '1', u"ctrl+alt+shift+1"_qs},
        {"us: shift 8 is *", Qt::Key_Asterisk, '8', u"ctrl+alt+shift+8"_qs},
        {"us: shift 9 is (", Qt::Key_ParenLeft, '9', u"ctrl+alt+shift+9"_qs},
        {"de: shift 8 is (", Qt::Key_ParenLeft, '8', u"ctrl+alt+shift+8"_qs},
        {"de: shift 6 is &", Qt::Key_Ampersand, '6', u"ctrl+alt+shift+6"_qs},
        {"de: shift 7 is /", Qt::Key_Slash, '7', u"ctrl+alt+shift+7"_qs},
        {"de: shift on the plus key is *", Qt::Key_Asterisk, '+', u""_qs},
        {"us: shift on the equals key is +", Qt::Key_Plus, '=', u""_qs},
        {"a key that gives nothing unshifted", Qt::Key_ParenLeft, std::nullopt, u""_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r(u""_qs);
        r.field->beginRecording();
        // handle() takes the unshifted keysym as its third argument, so layouts can be played out
        // without an X server or a keyboard map.
        r.field->handle(row.key, ctrlAlt | Qt::ShiftModifier, row.unshifted);
        EXPECT_EQ(r.field->text(), row.expectedText);
        EXPECT_EQ(r.field->note(),
                  row.expectedText.isEmpty()
                      ? std::optional<QString>(ShortcutField::unusableKey.toString())
                      : std::nullopt);
    }
    // Without Shift a symbol is no digit even on a digit's key: a German AltGr+8 gives "[", and
    // a grab of ctrl+alt+8 would not take it.
    Recorder altGr(u""_qs);
    altGr.field->beginRecording();
    // Ctrl+Alt without Shift, with the digit '8' as the unshifted keysym, still leaves the text
    // empty.
    altGr.field->handle(Qt::Key_BracketLeft, ctrlAlt, '8');
    EXPECT_EQ(altGr.field->text(), u""_qs);
    EXPECT_EQ(altGr.field->note(), ShortcutField::unusableKey.toString());
}

// Without an X keyboard map (Wayland), the digit row is still known by its place, so Shift and
// a digit can be recorded on any layout whose digit row gives symbols with Shift.
TEST(ShortcutField, TheDigitRowIsKnownByItsKeysWithoutAKeyboardMap)
{
    // Scan codes 10, 17, 18 and 19 are expected to give '1', '8', '9' and '0' on every platform.
    const struct {
        quint32 scanCode;
        std::optional<quint32> unshifted;
    } rows[] = {{10, '1'}, {17, '8'}, {18, '9'}, {19, '0'}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scanCode);
        EXPECT_EQ(ShortcutField::unshiftedKeysymOf(row.scanCode), row.unshifted);
    }
    // On xcb a keyboard map can be read and may give keysyms for these keys too, so the checks
    // that they give nothing run only elsewhere.
    if (QGuiApplication::platformName() != u"xcb") {
        EXPECT_EQ(ShortcutField::unshiftedKeysymOf(9), std::nullopt) << "Escape";
        EXPECT_EQ(ShortcutField::unshiftedKeysymOf(24), std::nullopt) << "Q: no map to read";
    }
}

TEST(ShortcutField, NotesStayUntilEscapeAndModifiersAloneKeepRecording)
{
    Recorder r;
    // Up is refused, leaving the unusableKey note for the steps below.
    r.record(Qt::Key_Up, ctrlAlt);
    ASSERT_EQ(r.field->note(), ShortcutField::unusableKey.toString());

    // A good key press leaves the note; so does clearing.
    r.record(Qt::Key_K, ctrlAlt);
    EXPECT_EQ(r.field->text(), u"ctrl+alt+k"_qs);
    // The earlier note is still shown after a good press.
    EXPECT_EQ(r.field->note(), ShortcutField::unusableKey.toString());
    r.record(Qt::Key_Backspace, {});
    EXPECT_EQ(r.field->note(), ShortcutField::unusableKey.toString());

    r.field->beginRecording();
    // Modifier presses alone neither record nor end the recording; the box keeps the recording
    // title and stays checked.
    r.press(Qt::Key_Control, Qt::ControlModifier);
    r.press(Qt::Key_Alt, ctrlAlt);
    EXPECT_TRUE(r.field->isRecording());
    EXPECT_EQ(r.field->box()->text(), ShortcutField::recordingTitle.toString());
    EXPECT_TRUE(r.field->box()->isChecked());
    // Escape ends the recording without a change, drops the note and hides its label.
    r.press(Qt::Key_Escape, {});
    EXPECT_FALSE(r.field->isRecording());
    EXPECT_FALSE(r.field->note());
    EXPECT_TRUE(r.field->noteLabel()->isHidden());
    // Only the recorded K and the clearing were reported; the refused press and Escape added
    // nothing.
    EXPECT_EQ(r.changes, (QStringList{u"ctrl+alt+k"_qs, u""_qs}));
}

TEST(ShortcutField, KeysReachTheFieldOnlyWhileItRecords)
{
    Recorder r;
    // Without beginRecording the press leaves the text alone and onRecording is never called.
    r.press(Qt::Key_K, ctrlAlt);
    EXPECT_EQ(r.field->text(), u"ctrl+alt+s"_qs);
    EXPECT_TRUE(r.recording.isEmpty());

    // The window's own shortcuts (Ctrl+W closes it) give way while recording.
    r.field->beginRecording();
    // Qt sends ShortcutOverride before letting a window shortcut fire; a widget that accepts it
    // gets the key as a normal press instead.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    // Starts unaccepted, so the check below shows that the field itself accepted it.
    override.ignore();
    QApplication::sendEvent(r.field, &override);
    EXPECT_TRUE(override.isAccepted());
}

TEST(ShortcutField, TheBoxShowsTheDesktopsFormOrTheRawText)
{
    struct Row {
        QString text;
        QString title;
    };
    // Blank text shows "None". Known forms are written with capitals and '+', for example
    // "cmd+shift+k" as "Shift+Super+K". "ctrl+alt+esc" is shown as written.
    const Row rows[] = {
        {u""_qs, u"None"_qs},
        {u"   "_qs, u"None"_qs},
        {u"ctrl+alt+s"_qs, u"Ctrl+Alt+S"_qs},
        {u"hyper+s"_qs, u"Hyper+S"_qs},
        {u"ctrl+alt+shift+f12"_qs, u"Ctrl+Alt+Shift+F12"_qs},
        {u"cmd+shift+k"_qs, u"Shift+Super+K"_qs},
        {u"ctrl+alt+esc"_qs, u"ctrl+alt+esc"_qs},
    };
    // One field is reused; each setText replaces both the title and the accessible name.
    ShortcutField field;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        field.setText(row.text);
        EXPECT_EQ(field.box()->text(), row.title);
        EXPECT_EQ(field.box()->accessibleName(),
                  u"Shortcut: " + row.title + u". Click, then press the new keys.");
    }
}

TEST(ShortcutField, TheFocusedFieldTellsAScreenReaderItsShortcut)
{
    Recorder r;
    r.field->setAccessibleName(u"Show or hide the app"_qs);
    // The interface Qt builds for the widget, which a screen reader queries.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(r.field);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->state().focusable);
    // The name set by the caller stays the Name; the shortcut goes into the Description.
    EXPECT_EQ(field->text(QAccessible::Name), u"Show or hide the app"_qs);
    EXPECT_EQ(field->text(QAccessible::Description),
              u"Shortcut: Ctrl+Alt+S. Click, then press the new keys."_qs);

    r.field->beginRecording();
    // While recording, the Description carries the recording title instead of a shortcut.
    EXPECT_EQ(field->text(QAccessible::Description),
              u"Shortcut: Type the keys…. Click, then press the new keys."_qs);
    r.press(Qt::Key_K, ctrlAlt);
    EXPECT_EQ(field->text(QAccessible::Description),
              u"Shortcut: Ctrl+Alt+K. Click, then press the new keys."_qs);
    // setText updates the Description as well, not only key presses.
    r.field->setText(u""_qs);
    EXPECT_EQ(field->text(QAccessible::Description),
              u"Shortcut: None. Click, then press the new keys."_qs);
}

TEST(ShortcutField, TheFocusedFieldShowsAFocusFrameOnTheBox)
{
    Recorder r;
    auto* layout = new QVBoxLayout(&r.window);
    layout->addWidget(r.field);
    auto* other = new QCheckBox(u"Other"_qs, &r.window);
    layout->addWidget(other);
    r.window.show();
    r.window.activateWindow();
    // Focus frames are only drawn in a shown, active window, so the test waits for activation
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r.window));

    // Styles show focus once the keyboard has moved it, as Tab does.
    other->setFocus();
    // The box's look before the field has focus, used as the reference image.
    const QImage unfocused = r.field->box()->grab().toImage();
    // Backtab from the checkbox moves focus back to the field, which comes first in the layout,
    // and counts as a keyboard focus move.
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(r.field->hasFocus());
    // A different image means the focus frame was drawn.
    EXPECT_NE(r.field->box()->grab().toImage(), unfocused);
    QTest::keyClick(r.field, Qt::Key_Tab);
    ASSERT_TRUE(other->hasFocus());
    // Once Tab moves focus away, the box looks as it did before.
    EXPECT_EQ(r.field->box()->grab().toImage(), unfocused);
}

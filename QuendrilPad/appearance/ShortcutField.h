#pragma once

#include "QuendrilCore/appearance/KeyCombo.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// A recorder for one global shortcut: a button showing the shortcut ("Ctrl+Alt+S", "None") and,
// under it, a note on why the last key press was refused. Clicking the button records exactly one
// key press: a usable combo becomes the shortcut, Backspace or Delete clears it, Escape clears
// the note, and anything else is refused with a note. Losing the keyboard focus ends recording.
//
//   field->otherText = [this] { return client.settings().newSheetShortcut; };
//   field->onChange = [this](const QString& text) { ... };
class ShortcutField : public QWidget {
    Q_OBJECT

public:
    static constexpr QStringView unusableKey =
        u"This key cannot be used. Use a letter, a number, Space or F1–F12.";
    static constexpr QStringView needsCtrlOrAlt =
        u"Use Ctrl or Alt with the key, so it does not take keys from other apps.";
    static constexpr QStringView usedByOther = u"The other shortcut uses these keys.";
    static constexpr QStringView recordingTitle = u"Type the keys…";

    explicit ShortcutField(QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    // Shows `text` (shortcut text; empty for none); the callbacks are not called.
    void setText(const QString& text);
    [[nodiscard]] const std::optional<QString>& note() const { return m_note; }
    [[nodiscard]] bool isRecording() const { return m_recording; }
    [[nodiscard]] QPushButton* box() const { return m_box; }
    [[nodiscard]] QLabel* noteLabel() const { return m_noteLabel; }

    // Takes the keyboard focus and starts recording, as a click on the box does.
    void beginRecording();
    void endRecording();
    // One key press while recording: records, clears or refuses it, then ends recording.
    // `unshiftedKeysym` is what the pressed key gives without modifiers, if known (see keyCode).
    void handle(int key, Qt::KeyboardModifiers modifiers,
                std::optional<quint32> unshiftedKeysym = std::nullopt);

    // Carbon modifier bits of the keyboard modifiers: Ctrl, Alt, Shift and Super (Meta).
    [[nodiscard]] static quint32 carbon(Qt::KeyboardModifiers modifiers);
    // The designed key code of a Qt key pressed with `modifiers`, for the keys a shortcut may
    // use. A symbol typed with Shift counts as a digit when its key gives that digit without
    // modifiers (`unshiftedKeysym`, an X keysym: "(" is Shift+8 in a German layout, Shift+9 in
    // a US one); when that is not known it is no key of ours. Keypad keys are none either.
    [[nodiscard]] static std::optional<quint32> keyCode(int key, Qt::KeyboardModifiers modifiers,
                                                        std::optional<quint32> unshiftedKeysym);
    // What the key of XKB keycode `scanCode` gives without modifiers: from the X keyboard map,
    // or, with none (Wayland), for the digit row only, by its place: on every layout whose digit
    // row gives symbols with Shift, it gives the digits without.
    [[nodiscard]] static std::optional<quint32> unshiftedKeysymOf(quint32 scanCode);
    // The desktop's form of a shortcut: "Ctrl+Alt+S", "Ctrl+Alt+Shift+F12", "Hyper+S".
    [[nodiscard]] static QString displayText(const KeyCombo& combo);

    std::function<QString()> otherText;
    std::function<void(const QString& text)> onChange;
    std::function<void(bool recording)> onRecording;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void boxClicked();
    void setNote(std::optional<QString> note);
    void refreshBox();
    void paintFocusFrame();

    QString m_text;
    std::optional<QString> m_note;
    bool m_recording = false;
    QPushButton* m_box = nullptr;
    QLabel* m_noteLabel = nullptr;
};

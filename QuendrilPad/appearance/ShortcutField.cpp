#include "QuendrilPad/appearance/ShortcutField.h"

#include "QuendrilPad/appearance/HotKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

std::optional<quint32> codeOfName(QStringView name)
{
    for (const KeyCombo::Entry& entry : KeyCombo::keys()) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

QString keyLabel(quint32 keyCode)
{
    for (const KeyCombo::Entry& entry : KeyCombo::keys()) {
        if (entry.value == keyCode)
            return entry.name.left(1).toUpper() + entry.name.mid(1);
    }
    return QStringLiteral("?");
}

} // namespace

ShortcutField::ShortcutField(QWidget* parent)
    : QWidget(parent)
    , m_box(new QPushButton(this))
    , m_noteLabel(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // The field, not the button, holds the focus, so that a click on the box while recording can
    // give the focus up.
    m_box->setFocusPolicy(Qt::NoFocus);
    m_box->setFixedWidth(160);
    m_box->setCheckable(true);
    QFont small = m_noteLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_noteLabel->setFont(small);
    m_noteLabel->setForegroundRole(QPalette::PlaceholderText);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_box, 0, Qt::AlignLeft);
    layout->addWidget(m_noteLabel, 0, Qt::AlignLeft);
    connect(m_box, &QPushButton::clicked, this, &ShortcutField::boxClicked);
    m_box->installEventFilter(this);
    refreshBox();
}

void ShortcutField::setText(const QString& text)
{
    m_text = text;
    refreshBox();
}

void ShortcutField::boxClicked()
{
    if (!m_recording) {
        beginRecording();
        return;
    }
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    endRecording();
}

void ShortcutField::beginRecording()
{
    setFocus(Qt::MouseFocusReason);
    if (m_recording)
        return;
    m_recording = true;
    refreshBox();
    if (onRecording)
        onRecording(true);
}

void ShortcutField::endRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    refreshBox();
    if (onRecording)
        onRecording(false);
}

void ShortcutField::handle(int key, Qt::KeyboardModifiers modifiers,
                           std::optional<quint32> unshiftedKeysym)
{
    const quint32 bits = carbon(modifiers);
    const quint32 commandKeys = KeyCombo::controlBit | KeyCombo::optionBit | KeyCombo::commandBit;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && (bits & commandKeys) == 0) {
        m_text.clear();
        refreshBox();
        if (onChange)
            onChange(m_text);
    } else if (key == Qt::Key_Escape) {
        setNote(std::nullopt);
    } else {
        const std::optional<quint32> code = keyCode(key, modifiers, unshiftedKeysym);
        const std::optional<QString> text =
            code ? KeyCombo::text(*code, bits) : std::optional<QString>();
        const std::optional<KeyCombo> combo = text ? KeyCombo::parse(*text) : std::nullopt;
        const std::optional<KeyCombo> other =
            otherText ? KeyCombo::parse(otherText()) : std::nullopt;
        if (!combo) {
            setNote(unusableKey.toString());
        } else if (!combo->isAllowedGlobal()) {
            setNote(needsCtrlOrAlt.toString());
        } else if (other && other->hasSameKeys(*combo)) {
            setNote(usedByOther.toString());
        } else {
            m_text = *text;
            refreshBox();
            if (onChange)
                onChange(m_text);
        }
    }
    endRecording();
}

quint32 ShortcutField::carbon(Qt::KeyboardModifiers modifiers)
{
    quint32 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= KeyCombo::controlBit;
    if (modifiers & Qt::AltModifier)
        bits |= KeyCombo::optionBit;
    if (modifiers & Qt::ShiftModifier)
        bits |= KeyCombo::shiftBit;
    if (modifiers & Qt::MetaModifier)
        bits |= KeyCombo::commandBit;
    return bits;
}

std::optional<quint32> ShortcutField::unshiftedKeysymOf(quint32 scanCode)
{
    if (const std::optional<quint32> mapped = HotKey::unshiftedKeysym(scanCode))
        return mapped;
    // The keys of the digit row, 1 to 9 and 0, are XKB keycodes 10 to 19 on every keyboard.
    constexpr quint32 firstDigitKey = 10;
    if (scanCode >= firstDigitKey && scanCode < firstDigitKey + 10)
        return scanCode == firstDigitKey + 9 ? quint32('0')
                                             : quint32('1' + scanCode - firstDigitKey);
    return std::nullopt;
}

std::optional<quint32> ShortcutField::keyCode(int key, Qt::KeyboardModifiers modifiers,
                                              std::optional<quint32> unshiftedKeysym)
{
    // A keypad key gives the same Qt key as its twin on the main keyboard, but the shortcut
    // would be grabbed on the twin.
    if (modifiers & Qt::KeypadModifier)
        return std::nullopt;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return codeOfName(QString(QChar(u'a' + (key - Qt::Key_A))));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return codeOfName(QString(QChar(u'0' + (key - Qt::Key_0))));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return codeOfName(QString(u"f" + QString::number(key - Qt::Key_F1 + 1)));
    if (key == Qt::Key_Space)
        return codeOfName(u"space");
    // Shift turns the digit row into symbols before the key reaches us, and which symbol sits on
    // which digit depends on the layout, so the key itself tells. Without Shift a symbol is a key
    // of its own (AZERTY's "&" on the 1 key), not a digit.
    if (!(modifiers & Qt::ShiftModifier) || !unshiftedKeysym)
        return std::nullopt;
    // The keysyms of the digits are their Latin-1 codes.
    if (*unshiftedKeysym >= '0' && *unshiftedKeysym <= '9')
        return codeOfName(QString(QChar(char16_t(*unshiftedKeysym))));
    return std::nullopt;
}

QString ShortcutField::displayText(const KeyCombo& combo)
{
    const QString key = keyLabel(combo.keyCode());
    const quint32 bits = combo.carbonModifiers();
    if ((bits & KeyCombo::hyperBits) == KeyCombo::hyperBits)
        return u"Hyper+" + key;
    QString text;
    if (bits & KeyCombo::controlBit)
        text += u"Ctrl+";
    if (bits & KeyCombo::optionBit)
        text += u"Alt+";
    if (bits & KeyCombo::shiftBit)
        text += u"Shift+";
    if (bits & KeyCombo::commandBit)
        text += u"Super+";
    return text + key;
}

bool ShortcutField::event(QEvent* event)
{
    // While recording every key is ours: the window's shortcuts and Tab's focus change too.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (m_recording && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Shift:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            // A modifier alone is the start of a combo, not a key press of its own.
            return true;
        default:
            // The scan code is the XKB keycode, on X11 and Wayland alike.
            handle(key->key(), key->modifiers(),
                   key->nativeScanCode() != 0 ? unshiftedKeysymOf(key->nativeScanCode())
                                              : std::nullopt);
            return true;
        }
    }
    return QWidget::event(event);
}

void ShortcutField::keyPressEvent(QKeyEvent* event)
{
    // From the keyboard, Space or Enter on the field starts recording as a click does.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        beginRecording();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ShortcutField::eventFilter(QObject* watched, QEvent* event)
{
    // The focus is the field's, but the box is what the user sees of it: the frame goes over the
    // box's own face, where a focused button wears it, once the box has painted itself.
    if (watched == m_box && event->type() == QEvent::Paint && hasFocus()) {
        static_cast<QObject*>(m_box)->event(event);
        paintFocusFrame();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutField::paintFocusFrame()
{
    QStyleOptionButton button;
    button.initFrom(m_box);
    button.state |= QStyle::State_HasFocus;
    QStyleOptionFocusRect frame;
    frame.initFrom(m_box);
    frame.state |= QStyle::State_HasFocus;
    frame.rect = m_box->style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, m_box);
    frame.backgroundColor = m_box->palette().color(QPalette::Button);
    QPainter painter(m_box);
    m_box->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, m_box);
}

void ShortcutField::focusInEvent(QFocusEvent* event)
{
    m_box->update();
    QWidget::focusInEvent(event);
}

void ShortcutField::focusOutEvent(QFocusEvent* event)
{
    endRecording();
    m_box->update();
    QWidget::focusOutEvent(event);
}

void ShortcutField::setNote(std::optional<QString> note)
{
    m_note = std::move(note);
    m_noteLabel->setText(m_note.value_or(QString()));
    m_noteLabel->setVisible(m_note.has_value());
}

void ShortcutField::refreshBox()
{
    QString title;
    if (m_recording) {
        title = recordingTitle.toString();
    } else if (m_text.trimmed().isEmpty()) {
        title = QStringLiteral("None");
    } else if (const std::optional<KeyCombo> combo = KeyCombo::parse(m_text)) {
        title = displayText(*combo);
    } else {
        title = m_text;
    }
    m_box->setText(title);
    m_box->setChecked(m_recording);
    const QString spoken = u"Shortcut: " + title + u". Click, then press the new keys.";
    m_box->setAccessibleName(spoken);
    // The keyboard focus is on the field, so a screen reader reads the field, not the box; Qt
    // tells it of each new description.
    setAccessibleDescription(spoken);
}

/*
 * Builds a small overlay holding one frameless field, centred near the top of its container, and
 * shows it with the field cleared and focused. Return parses the field and hands the number to
 * `onGo` after closing; Escape only closes, and closing removes the panel and calls `onClose`. The
 * overlay has no Qt parent, so this object deletes it.
 */
#include "QuendrilPad/session/GoToLinePanel.h"

#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/session/OverlayPanelView.h"

#include <QKeyEvent>
#include <QLineEdit>

GoToLinePanel::GoToLinePanel(QObject* parent)
    : QObject(parent)
    , m_panel(new OverlayPanelView)
    , m_field(new QLineEdit(m_panel))
{
    m_panel->placement = [](const QSize& container) {
        // Centred across the container and 12 below its top: a container 1000 wide puts the panel
        // at x 340.
        return QRect((container.width() - 320) / 2, 12, 320, 44);
    };
    m_field->setPlaceholderText(QStringLiteral("Go to line"));
    // Qt 6.4 does not read a placeholder as the name.
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setFont(ThemePalette::systemFont(16));
    const int m = OverlayPanelView::shadowMargin;
    // Placed inside the shadow margin, inset 12 on each side, and centred in the 44-high panel:
    // (44 − 26) / 2 = 9.
    m_field->setGeometry(m + 12, m + (44 - 26) / 2, 320 - 24, 26);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &GoToLinePanel::go);
}

GoToLinePanel::~GoToLinePanel()
{
    // `data()` is null when the overlay is already gone, and deleting null does nothing.
    delete m_panel.data();
}

bool GoToLinePanel::isShown() const
{
    return m_panel && m_panel->isShown();
}

void GoToLinePanel::show(QWidget* container)
{
    // Shown only when not already up, so a second call just clears the field and gives it the
    // keyboard.
    if (!isShown())
        m_panel->showIn(container);
    m_field->clear();
    m_field->setFocus(Qt::OtherFocusReason);
}

bool GoToLinePanel::remove()
{
    return m_panel && m_panel->remove();
}

void GoToLinePanel::apply(const Theme& theme)
{
    m_panel->fillColor = ThemePalette::panelFill(theme);
    m_panel->borderColor = ThemePalette::faded(theme.foreground, 0.15);
    QPalette p = m_field->palette();
    p.setColor(QPalette::Base, m_panel->fillColor);
    p.setColor(QPalette::Text, ThemePalette::color(theme.foreground));
    p.setColor(QPalette::PlaceholderText, ThemePalette::faded(theme.foreground, 0.45));
    m_field->setPalette(p);
    m_panel->update();
}

qsizetype GoToLinePanel::lineNumber(QStringView text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok, 10);
    // " 42 " gives 42, "-3" gives -3, and "4x" or an empty field gives 0.
    return ok ? qsizetype(n) : 0;
}

void GoToLinePanel::go()
{
    const qsizetype n = lineNumber(m_field->text());
    // The number is read first, since closing hands the focus on; `onClose` runs before `onGo`, so
    // the editor has the focus when it moves to the line.
    close();
    // Zero and negative numbers, which include text that does not parse, close the panel without
    // moving.
    if (n > 0 && onGo)
        onGo(n);
}

void GoToLinePanel::close()
{
    remove();
    if (onClose)
        onClose();
}

bool GoToLinePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return false;
}

#include "QuendrilPad/session/QuickNotePanel.h"

#include "QuendrilPad/appearance/HotKey.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/session/OpenInAppButton.h"
#include "QuendrilPad/session/QuickNotePanelClient.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

QuickNotePanel::QuickNotePanel(QuickNotePanelClient& client)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_client(client)
{
    setWindowTitle(QStringLiteral("Quick Note"));
    setMinimumSize(minimumContentWidth, minimumContentHeight + accessoryHeight);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_accessory = new QWidget(this);
    m_accessory->setFixedHeight(accessoryHeight);
    auto* strip = new QHBoxLayout(m_accessory);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch(1);
    m_openButton = new OpenInAppButton(m_accessory);
    strip->addWidget(m_openButton);
    connect(m_openButton, &QAbstractButton::clicked, this,
            [this] { m_client.panelWantsOpenInApp(); });

    m_content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_accessory);
    layout->addWidget(m_content, 1);

    // From before the panel first has the keyboard, with no shortcut registered as well.
    HotKey::followKeyboardGrabs();
}

QuickNotePanel::~QuickNotePanel()
{
    // The editor belongs to its tab, which outlives the panel.
    takeEditor();
}

QSize QuickNotePanel::contentSize() const
{
    return size() - QSize(0, accessoryHeight);
}

void QuickNotePanel::setContentSize(QSize size)
{
    resize(size + QSize(0, accessoryHeight));
}

void QuickNotePanel::setEditor(QWidget* view)
{
    if (m_editor == view)
        return;
    takeEditor();
    m_editor = view;
    view->setParent(m_content);
    m_content->layout()->addWidget(view);
    view->show();
}

void QuickNotePanel::takeEditor()
{
    if (!m_editor)
        return;
    m_content->layout()->removeWidget(m_editor);
    m_editor->hide();
    m_editor->setParent(nullptr);
    m_editor = nullptr;
}

void QuickNotePanel::apply(const Theme& theme)
{
    QPalette palette = ThemePalette::windowPalette(theme);
    palette.setColor(QPalette::Window, ThemePalette::color(theme.background));
    setPalette(palette);
    m_openButton->setColor(ThemePalette::faded(theme.foreground, 0.7));
}

void QuickNotePanel::present(bool takeKeyboard)
{
    if (!isVisible())
        m_hadKeyboard = false;
    show();
    raise();
    if (!takeKeyboard)
        return;
    activateWindow();
}

void QuickNotePanel::dismiss()
{
    hide();
    // Qt keeps a hidden window as its focus window until the window system's focus-out settles,
    // and drops an activation of the window it believes focused: a note shown again within that
    // moment would hold the keyboard without knowing it, and never hear that it lost it. A new
    // native window each time leaves nothing to confuse. Not at once: the panel may be ending
    // inside Qt's handling of its own window's deactivation.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            destroy();
    });
}

void QuickNotePanel::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_client.panelWantsClose();
}

void QuickNotePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible())
        return;
    // Between the window that had the keyboard losing it and the panel getting it, Qt may say
    // that no window is active; on a busy machine that gap outlasts Qt's wait for the next
    // window. Only a keyboard the panel had can be lost.
    if (isActiveWindow()) {
        m_hadKeyboard = true;
        return;
    }
    if (!m_hadKeyboard)
        return;
    if (HotKey::isKeyboardFree()) {
        m_client.panelLostKeyboard();
        return;
    }
    // A key grab held a moment (a shortcut, ours or another program's) makes the panel inactive
    // until it ends and gives the keyboard back: only a panel still inactive then has lost it.
    HotKey::whenKeyboardFree([panel = QPointer(this)] {
        if (panel && panel->isVisible() && panel->m_hadKeyboard && !panel->isActiveWindow())
            panel->m_client.panelLostKeyboard();
    });
}

/*
 * Runs the quick note: a panel on the screen under the cursor that holds the editor of a tab the
 * tabs controller starts and ends. open starts the tab once, hands its scroll view to the panel,
 * places the panel and installs an application-wide key filter. finish undoes these steps, keeps
 * the panel's size and reports the ended tab through onClose, and through onOpenInApp when the
 * note goes in front. The panel reaches back through the client methods at the end.
 */
#include "QuendrilPad/session/QuickNoteController.h"

#include "QuendrilCore/session/GeometryText.h"
#include "QuendrilPad/base/Perf.h"
#include "QuendrilPad/editor/EditorCommand.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/QuickNotePanel.h"
#include "QuendrilPad/session/Tab.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>

QuickNoteController::QuickNoteController(TabsController& tabs, QObject* parent)
    : QObject(parent)
    , m_tabs(tabs)
    , m_panel(std::make_unique<QuickNotePanel>(static_cast<QuickNotePanelClient&>(*this)))
{
    m_panel->setContentSize(m_size);
    apply(tabs.theme());
}

QuickNoteController::~QuickNoteController()
{
    // The filter and onCancel are removed so neither the application nor the editor calls into a
    // destroyed controller.
    if (m_monitoringKeys)
        qApp->removeEventFilter(this);
    if (m_tab)
        m_tab->editor().textView()->onCancel = nullptr;
    // The editor belongs to the note's tab, which the tabs controller still holds.
    m_panel->takeEditor();
    m_panel.reset();
}

void QuickNoteController::setSize(QSize size)
{
    // A size under the panel's minimum in either dimension is ignored, keeping the previous one.
    if (size.width() >= QuickNotePanel::minimumContentWidth &&
        size.height() >= QuickNotePanel::minimumContentHeight)
        m_size = size;
}

std::optional<QString> QuickNoteController::stateSizeText() const
{
    // Only a size other than defaultSize is written as text.
    if (m_size == defaultSize)
        return std::nullopt;
    return GeometryText::sizeText({double(m_size.width()), double(m_size.height())});
}

void QuickNoteController::restoreSize(QStringView text)
{
    const std::optional<GeometryText::Size> size = GeometryText::parseSize(text);
    // Fractions cannot pass the minimum by rounding up.
    if (size && size->width >= QuickNotePanel::minimumContentWidth &&
        size->height >= QuickNotePanel::minimumContentHeight)
        setSize(QSize(int(std::lround(size->width)), int(std::lround(size->height))));
}

void QuickNoteController::open(TakeKeyboard takeKeyboard)
{
    Perf::begin(QStringLiteral("quick note→draw"));
    // Only an open after a finish starts a new tab. Opening again while the note is up just
    // presents the panel and refocuses the editor, without placing it again.
    if (!m_tab) {
        m_tab = m_tabs.startQuickNote();
        // The editor's cancel ends the note without bringing it in front.
        m_tab->editor().textView()->onCancel = [this] { finish(InFront::no); };
        m_tab->editor().textView()->setAccessibleName(QStringLiteral("Quick note"));
        m_panel->setContentSize(m_size);
        m_panel->setEditor(m_tab->editor().scrollView());
        place();
        // The filter sees keys for every widget; eventFilter narrows them to the panel's window.
        qApp->installEventFilter(this);
        m_monitoringKeys = true;
    }
    if (Perf::enabled()) {
        // Ends at the note's next drawing, once.
        QuendrilTextView* view = m_tab->editor().textView();
        // The handler puts the earlier onDraw back after it fires, so the measurement ends at one
        // drawing.
        view->onDraw = [view, previous = view->onDraw] {
            Perf::end(QStringLiteral("quick note→draw"));
            view->onDraw = previous;
        };
    }
    m_panel->present(takeKeyboard == TakeKeyboard::yes);
    m_tab->editor().textView()->setFocus(Qt::OtherFocusReason);
}

void QuickNoteController::takeKeyboard()
{
    if (!m_tab)
        return;
    m_panel->present(true);
    m_tab->editor().textView()->setFocus(Qt::OtherFocusReason);
}

void QuickNoteController::finish(InFront inFront)
{
    if (!m_tab)
        return;
    // m_tab is cleared first, so a finish reached again during the teardown returns at the guard.
    const TabPointer note = std::exchange(m_tab, nullptr);
    // Read before dismissing so the next open and stateSizeText use the panel's last size.
    m_size = m_panel->contentSize();
    note->editor().textView()->onCancel = nullptr;
    if (m_monitoringKeys) {
        qApp->removeEventFilter(this);
        m_monitoringKeys = false;
    }
    m_panel->takeEditor();
    m_panel->dismiss();
    // onClose always receives the returned tab; onOpenInApp receives it only when the note goes in
    // front.
    const TabPointer result = m_tabs.endQuickNote(inFront == InFront::yes);
    if (onClose)
        onClose(result);
    if (inFront == InFront::yes && onOpenInApp)
        onOpenInApp(result);
}

void QuickNoteController::apply(const Theme& theme)
{
    m_panel->apply(theme);
}

void QuickNoteController::openInApp()
{
    finish(InFront::yes);
}

void QuickNoteController::closeTab()
{
    finish(InFront::no);
}

bool QuickNoteController::validateMenuItem(WindowCommand::Id id) const
{
    return id == WindowCommand::Id::closeTab;
}

QRect QuickNoteController::placement(const QRect& visibleArea, QSize panelSize)
{
    // Keeps 20 pixels clear on each side. Area 1440×900 at (0, 25) with a 600×300 panel gives x
    // 420, top lround(25 + 162) = 187 and lowest 605, so y is 187.
    const int width = std::min(panelSize.width(), visibleArea.width() - 40);
    const int height = std::min(panelSize.height(), visibleArea.height() - 40);
    const int x = int(std::lround(visibleArea.x() + visibleArea.width() / 2.0 - width / 2.0));
    const int top = int(std::lround(visibleArea.y() + 0.18 * visibleArea.height()));
    const int lowest = visibleArea.y() + visibleArea.height() - 20 - height;
    return {x, std::min(top, lowest), width, height};
}

void QuickNoteController::place()
{
    // Falls back to the primary screen; with no screen at all the panel stays where it is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize outer = m_panel->contentSize() + QSize(0, QuickNotePanel::accessoryHeight);
    const QRect frame = placement(screen->availableGeometry(), outer);
    m_panel->resize(frame.size());
    m_panel->move(frame.topLeft());
}

bool QuickNoteController::handleKey(const QKeyEvent& event, bool run)
{
    // Masking drops flags such as the keypad one, so the keypad Enter matches like the main Enter.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    // Needs m_tab; eventFilter calls this only while the note is open.
    QuendrilTextView* view = m_tab->editor().textView();
    auto runEditorCommand = [&](EditorCommand::Id id) {
        if (run)
            (view->*EditorCommand::get(id).action)();
        return true;
    };
    // With run false this only tells whether the key would be claimed, which is what the shortcut
    // override needs.
    if (key == Qt::Key_O && modifiers == Qt::ControlModifier) {
        if (run)
            finish(InFront::yes);
        return true;
    }
    if (key == Qt::Key_Y && modifiers == Qt::ControlModifier)
        return runEditorCommand(EditorCommand::Id::redo);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return runEditorCommand(EditorCommand::Id::insertLineAbove);
    // The main window's commands would act on tabs behind the note: only Close Tab runs, and
    // it ends the note.
    if (const WindowCommand* command = WindowCommand::forKey(key, modifiers)) {
        if (run && command->id == WindowCommand::Id::closeTab)
            closeTab();
        return true;
    }
    return false;
}

bool QuickNoteController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !m_tab)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys for other windows, or while a modal dialog is open, pass through untouched.
    if (!widget || widget->window() != m_panel.get() || QApplication::activeModalWidget())
        return false;
    // Claiming the override keeps an application-wide shortcut from taking the key first.
    if (type == QEvent::ShortcutOverride) {
        if (!handleKey(*static_cast<QKeyEvent*>(event), false))
            return false;
        event->accept();
        return true;
    }
    // The key press is consumed only when handleKey claims it.
    return handleKey(*static_cast<QKeyEvent*>(event), true);
}

void QuickNoteController::panelWantsOpenInApp()
{
    openInApp();
}

void QuickNoteController::panelWantsClose()
{
    finish(InFront::no);
}

void QuickNoteController::panelLostKeyboard()
{
    finish(InFront::no);
}

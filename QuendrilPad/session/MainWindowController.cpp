/*
 * Builds the main window (tab strip, editor area, status line) with one action per window command,
 * and joins the tabs, the search panel and a go-to-line panel to it through their callbacks. A
 * change of tabs refreshes the strip, the window title and the actions, and schedules a state save
 * through a single-shot timer; a new active editor has its view moved into the editor area.
 * Shortcuts run commands through `run`, and `validateMenuItem` gives each action its enabled state
 * and title. An application-wide event filter handles this window's close, move, resize and
 * activation, and extra keys pressed in any of its widgets.
 */
#include "QuendrilPad/session/MainWindowController.h"

#include "QuendrilPad/base/Perf.h"
#include "QuendrilCore/session/GeometryText.h"
#include "QuendrilCore/session/TabLabel.h"
#include "QuendrilCore/sheets/ConflictCopy.h"
#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/search/SearchPanelController.h"
#include "QuendrilPad/session/GoToLinePanel.h"
#include "QuendrilPad/session/StatusLine.h"
#include "QuendrilPad/session/TabBarView.h"
#include "QuendrilPad/session/TabsController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

const QString appName = QStringLiteral("Quendril Pad");

} // namespace

MainWindowController::MainWindowController(TabsController& tabs, SearchPanelController& searchPanel,
                                           QObject* parent)
    : QObject(parent)
    , m_tabs(tabs)
    , m_searchPanel(searchPanel)
{
    // Single-shot, and started only when not already running, so a burst of changes is saved once
    // after `stateSaveDelay`.
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(stateSaveDelay);
    connect(&m_stateTimer, &QTimer::timeout, this, [this] {
        if (onStateChange)
            onStateChange();
    });
    buildWindow();
    buildActions();
    wire();
    // Keys go to whichever widget has the focus, so only an application filter sees them all;
    // `eventFilter` keeps to this window's widgets.
    qApp->installEventFilter(this);
}

MainWindowController::~MainWindowController()
{
    // Removed first, so no event reaches the controller while it is torn down.
    qApp->removeEventFilter(this);
    // The tabs and the search panel may outlive the window; they must not call into it.
    m_tabs.onActiveEditorChange = nullptr;
    m_tabs.onChange = nullptr;
    m_tabs.onSelectionChange = nullptr;
    m_tabs.onStatus = nullptr;
    m_tabs.onSaveFailureChange = nullptr;
    m_searchPanel.onOpen = nullptr;
    m_searchPanel.onClose = nullptr;
    // The editor's widget belongs to its tab, which may outlive the window.
    if (m_currentEditorView)
        m_currentEditorView->setParent(nullptr);
    // The go-to-line panel has no parent and is deleted here; its own destructor deletes its
    // overlay.
    delete m_goToLinePanel;
    // Deleting the window deletes its children too: the strip, the editor area and the status
    // line.
    delete m_window;
}

void MainWindowController::buildWindow()
{
    m_window = new QWidget;
    m_window->setWindowTitle(appName);
    m_window->resize(defaultWidth, defaultHeight);
    m_window->setMinimumSize(minimumWidth, minimumHeight);
    m_window->installEventFilter(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the default size on the primary screen's available area; `restoreFrame` may move
        // it afterwards.
        QRect centred(QPoint(), m_window->size());
        centred.moveCenter(screen->availableGeometry().center());
        m_window->move(centred.topLeft());
    }
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Laid out top to bottom as strip, editor area and status line; only the editor area, with
    // stretch 1, takes extra height.
    m_tabBar = new TabBarView(m_window);
    m_editorContainer = new QWidget(m_window);
    auto* editorLayout = new QVBoxLayout(m_editorContainer);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLine = new StatusLine(m_window);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_editorContainer, 1);
    layout->addWidget(m_statusLine);
    m_goToLinePanel = new GoToLinePanel;
}

void MainWindowController::buildActions()
{
    // One action per command, in `WindowCommand::all()` order; `updateActions` matches the two
    // lists by index.
    for (const WindowCommand& command : WindowCommand::all()) {
        auto* action = new QAction(command.title, m_window);
        action->setShortcut(command.key);
        // The tag tells apart commands sharing an id, such as the numbered tab choices, and is
        // handed to `run`.
        action->setData(command.tag);
        // The shortcut works while any widget in the window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        const WindowCommand::Id id = command.id;
        const int tag = command.tag;
        connect(action, &QAction::triggered, this, [this, id, tag] { run(id, tag); });
        m_window->addAction(action);
        m_actions.append(action);
    }
    // F6 moves between the parts of a window in GTK and GNOME applications; with only the
    // editor and the tab strip to move between, Shift+F6 goes the same way.
    auto* cycle = new QAction(QStringLiteral("Focus Tab Bar or Editor"), m_window);
    cycle->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    cycle->setShortcutContext(Qt::WindowShortcut);
    connect(cycle, &QAction::triggered, this, &MainWindowController::toggleTabBarFocus);
    m_window->addAction(cycle);
}

void MainWindowController::toggleTabBarFocus()
{
    // From the strip the focus goes to the editor; from anywhere else it goes to the strip.
    if (m_tabBar->hasFocus())
        focusEditor();
    else
        m_tabBar->setFocus(Qt::ShortcutFocusReason);
}

void MainWindowController::wire()
{
    // The tabs, the strip and both panels talk to the window only through these callbacks; the
    // destructor clears the tabs' and search panel's ones again.
    m_tabs.onActiveEditorChange = [this](TextViewEditor& editor) { showEditor(editor); };
    m_tabs.onChange = [this] {
        refresh();
        scheduleStateSave();
    };
    m_tabs.onSelectionChange = [this] { updatePosition(); };
    m_tabs.onStatus = [this](const QString& text) { m_statusLine->show(text); };
    m_tabs.onSaveFailureChange = [this](bool failing) { showSaveFailure(failing); };
    m_tabBar->onSelect = [this](qsizetype i) { m_tabs.select(i); };
    m_tabBar->onClose = [this](qsizetype i) { m_tabs.close(i); };
    m_tabBar->onTogglePin = [this](qsizetype i) { m_tabs.togglePin(i); };
    m_tabBar->onNew = [this] { m_tabs.newSheet(); };
    m_tabBar->onLeave = [this] { focusEditor(); };
    m_searchPanel.onOpen = [this](const SheetFile& file, std::optional<TextRange> range) {
        m_tabs.open(file, range);
        focusEditor();
    };
    m_searchPanel.onClose = [this] { focusEditor(); };
    m_searchPanel.openText = [this](const QString& url) { return m_tabs.openText(url); };
    m_goToLinePanel->onClose = [this] { focusEditor(); };
    // The panel passes only numbers of 1 or more; without an active editor nothing moves.
    m_goToLinePanel->onGo = [this](qsizetype line) {
        if (TextViewEditor* editor = m_tabs.activeEditor())
            editor->goToLine(line);
    };
}

void MainWindowController::showEditor(TextViewEditor& editor)
{
    // A tab chosen from the keyboard leaves the focus on the strip, to choose on from there.
    // Asked first: hiding the focused editor below hands the focus on to the strip.
    const bool keysOnStrip = m_tabBar->hasFocus();
    // The scroll view is what goes into the editor area; the text view inside it is what takes the
    // focus.
    QWidget* view = editor.scrollView();
    // Swapped only for a different view; choosing the same editor again just settles the focus and
    // the caret position.
    if (view != m_currentEditorView) {
        if (m_currentEditorView) {
            m_editorContainer->layout()->removeWidget(m_currentEditorView);
            m_currentEditorView->hide();
            // Taken out of the container, which would otherwise delete it with itself.
            m_currentEditorView->setParent(nullptr);
        }
        view->setParent(m_editorContainer);
        // The same view may have been the quick note's, which names it for itself.
        editor.textView()->setAccessibleName(QStringLiteral("Sheet"));
        // Below the overlays, which stay on top.
        static_cast<QVBoxLayout*>(m_editorContainer->layout())->addWidget(view);
        view->lower();
        view->show();
        m_currentEditorView = view;
    }
    // An open panel or a keyboard user on the strip keeps the focus.
    if (!m_searchPanel.isShown() && !m_goToLinePanel->isShown() && !keysOnStrip)
        editor.textView()->setFocus(Qt::OtherFocusReason);
    updatePosition();
}

void MainWindowController::refresh()
{
    const QDateTime now = m_tabs.now();
    const QTimeZone calendar = QTimeZone::systemTimeZone();
    QList<TabBarView::Item> items;
    items.reserve(m_tabs.tabs().size());
    for (const auto& tab : m_tabs.tabs()) {
        const std::optional<SheetFile>& file = tab->document().file();
        const std::optional<QDateTime> date =
            file ? std::optional<QDateTime>(file->date) : std::nullopt;
        // The label comes from at most the first 1000 characters of the editor's text.
        QString title = TabLabel::label(tab->editor().prefix(1000), date, now, calendar);
        // The conflict check reads the name after the last slash; with no slash, `lastIndexOf`
        // gives -1 and the whole url is read.
        if (file &&
            ConflictCopy::parse(QStringView(file->url).sliced(file->url.lastIndexOf(u'/') + 1)))
            title = TabLabel::conflictTitle(title);
        items.append({title, m_tabs.tooltip(*tab), tab->isPinned()});
    }
    m_tabBar->setItems(items);
    m_tabBar->setSelectedIndex(m_tabs.activeIndex());
    const qsizetype front = m_tabs.activeIndex();
    // The window is titled by the active tab's tooltip; when the active index is past the list it
    // is just the application name.
    m_window->setWindowTitle(
        front < items.size() ? items[front].tooltip + QStringLiteral(" — ") + appName : appName);
    updatePosition();
    updateActions();
}

void MainWindowController::setMenuBar(QMenuBar* menuBar)
{
    // The menu bar goes on the window's layout, above the tab strip.
    static_cast<QVBoxLayout*>(m_window->layout())->setMenuBar(menuBar);
}

void MainWindowController::updatePosition()
{
    if (TextViewEditor* editor = m_tabs.activeEditor()) {
        // Without an active editor the status line keeps its last position.
        const auto [line, column] = editor->caretLineAndColumn();
        m_statusLine->setPosition(line, column);
    }
}

void MainWindowController::updateActions()
{
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        // Relies on `m_actions` having been built in the same order as `all()`.
        const WindowCommand& command = WindowCommand::all()[size_t(i)];
        const MenuItemState state = validateMenuItem(command.id, command.tag);
        m_actions[i]->setEnabled(state.enabled);
        // Setting the title each time lets "Pin Tab" and "Unpin Tab" follow the active tab.
        m_actions[i]->setText(state.title);
    }
}

void MainWindowController::apply(const Settings& settings, const Theme& theme)
{
    m_tabBar->apply(theme);
    m_statusLine->apply(theme);
    m_goToLinePanel->apply(theme);
    m_searchPanel.apply(settings, theme);
    m_window->setPalette(ThemePalette::windowPalette(theme));
    // Needed for the window colour of the palette to be painted behind the children.
    m_window->setAutoFillBackground(true);
}

void MainWindowController::focusEditor()
{
    if (TextViewEditor* editor = m_tabs.activeEditor())
        editor->textView()->setFocus(Qt::OtherFocusReason);
}

void MainWindowController::focusFront()
{
    // The search panel is first choice, then the go-to-line panel, then the editor.
    if (m_searchPanel.isShown()) {
        m_searchPanel.field()->setFocus(Qt::OtherFocusReason);
        m_searchPanel.field()->selectAll();
    } else if (m_goToLinePanel->isShown()) {
        m_goToLinePanel->field()->setFocus(Qt::OtherFocusReason);
    } else {
        focusEditor();
    }
}

void MainWindowController::showKeyProblem(const QString& text)
{
    m_keyProblem = text;
    // The key problem stays in the sticky line, joined to the save failure message while saves are
    // being retried.
    m_statusLine->showSticky(lastingText(m_tabs.isRetryingSaves()));
}

void MainWindowController::showSaveFailure(bool failing)
{
    // On failure the message shows with any key problem; on recovery only the key problem stays,
    // or nothing.
    if (failing)
        m_statusLine->showSticky(lastingText(true));
    else if (m_keyProblem)
        m_statusLine->replaceSticky(*m_keyProblem);
    else
        m_statusLine->clearSticky();
}

QString MainWindowController::lastingText(bool saveFailing) const
{
    if (!saveFailing)
        return m_keyProblem.value_or(QString());
    // With both, the line is the failure message, a space, then the key problem.
    return m_keyProblem ? saveFailureMessage + u' ' + *m_keyProblem : saveFailureMessage;
}

bool MainWindowController::closeOverlays()
{
    // Both panels are always asked to go, even when the first one was showing.
    const bool search = m_searchPanel.remove();
    const bool goToLine = m_goToLinePanel->remove();
    return search || goToLine;
}

std::optional<QString> MainWindowController::windowFrameString() const
{
    if (!m_window)
        return std::nullopt;
    const QRect g = m_window->geometry();
    // Written as text by `GeometryText`, the form `restoreFrame` parses back.
    return GeometryText::rectText(
        {double(g.x()), double(g.y()), double(g.width()), double(g.height())});
}

void MainWindowController::restoreFrame(const QString& text)
{
    const std::optional<GeometryText::Rect> rect = GeometryText::parseRect(text);
    // Text that does not parse, or a frame smaller than the window's minimum, is ignored.
    if (!rect || rect->width < minimumWidth || rect->height < minimumHeight)
        return;
    const QRect frame(qRound(rect->x), qRound(rect->y), qRound(rect->width), qRound(rect->height));
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A frame touching no screen's available area, for example one saved on a screen no longer
    // there, is ignored.
    if (std::none_of(screens.begin(), screens.end(), [&](QScreen* screen) {
            return screen->availableGeometry().intersects(frame);
        }))
        return;
    m_window->setGeometry(frame);
}

void MainWindowController::newSheet()
{
    // The measure spans closing the panels and making the sheet.
    Perf::begin(QStringLiteral("⌘N→ready"));
    closeOverlays();
    m_tabs.newSheet();
    Perf::end(QStringLiteral("⌘N→ready"));
}

void MainWindowController::closeTab()
{
    // The close-tab key first closes any panel; only when none was showing does it close the tab.
    if (closeOverlays()) {
        focusEditor();
        return;
    }
    m_tabs.close(m_tabs.activeIndex());
}

void MainWindowController::reopenClosedTab()
{
    m_tabs.reopenLastClosed();
}

void MainWindowController::togglePinTab()
{
    m_tabs.togglePin(m_tabs.activeIndex());
}

void MainWindowController::moveSheetToTrash()
{
    closeOverlays();
    m_tabs.trashActiveSheet();
}

void MainWindowController::searchSheets()
{
    // The go-to-line panel's own close runs, so the focus goes to the editor before the search
    // panel takes it.
    if (m_goToLinePanel->remove() && m_goToLinePanel->onClose)
        m_goToLinePanel->onClose();
    // A second press reselects the field's text; `show` would forget the texts read and search
    // again.
    if (m_searchPanel.isShown()) {
        m_searchPanel.field()->setFocus(Qt::ShortcutFocusReason);
        m_searchPanel.field()->selectAll();
        return;
    }
    // The index must hold what was typed a moment ago; its update runs on the tabs' indexer,
    // which a search on the panel's own thread would otherwise overtake for a long sheet.
    m_tabs.saveAll();
    m_tabs.waitForIndexing();
    m_searchPanel.show(m_editorContainer);
}

void MainWindowController::goToLine()
{
    if (m_searchPanel.remove() && m_searchPanel.onClose)
        m_searchPanel.onClose();
    m_goToLinePanel->show(m_editorContainer);
}

void MainWindowController::selectNextTab()
{
    const qsizetype count = m_tabs.tabs().size();
    // Wraps round: from the last tab to the first.
    if (count > 0)
        m_tabs.select((m_tabs.activeIndex() + 1) % count);
}

void MainWindowController::selectPreviousTab()
{
    const qsizetype count = m_tabs.tabs().size();
    // Adding `count` keeps the value from going negative: from tab 0 to the last.
    if (count > 0)
        m_tabs.select((m_tabs.activeIndex() - 1 + count) % count);
}

void MainWindowController::selectTabByNumber(int tag)
{
    const qsizetype count = m_tabs.tabs().size();
    // Tag 9 picks the last tab whatever the count; lower tags pick that tab, and a tag past the
    // count does nothing.
    if (tag == 9 && count > 0)
        m_tabs.select(count - 1);
    else if (tag >= 1 && tag <= count)
        m_tabs.select(tag - 1);
}

void MainWindowController::run(WindowCommand::Id id, int tag)
{
    using Id = WindowCommand::Id;
    // Every case returns; an id not listed does nothing.
    switch (id) {
    case Id::newSheet:
        return newSheet();
    case Id::searchSheets:
    case Id::searchSheetsInFiles:
        return searchSheets();
    case Id::closeTab:
        return closeTab();
    case Id::reopenClosedTab:
        return reopenClosedTab();
    case Id::togglePinTab:
        return togglePinTab();
    case Id::moveSheetToTrash:
        return moveSheetToTrash();
    case Id::goToLine:
        return goToLine();
    case Id::selectNextTab:
        return selectNextTab();
    case Id::selectPreviousTab:
        return selectPreviousTab();
    case Id::selectTabByNumber:
        return selectTabByNumber(tag);
    }
}

MainWindowController::MenuItemState MainWindowController::validateMenuItem(WindowCommand::Id id,
                                                                           int tag) const
{
    using Id = WindowCommand::Id;
    // The title of the command with this id and tag; empty when none matches.
    QString title;
    for (const WindowCommand& command : WindowCommand::all()) {
        if (command.id == id && command.tag == tag)
            title = command.title;
    }
    const qsizetype count = m_tabs.tabs().size();
    const qsizetype front = m_tabs.activeIndex();
    const bool hasFront = front >= 0 && front < count;
    switch (id) {
    case Id::togglePinTab:
        // Always enabled; the title says what the command will do to the active tab.
        return {true, hasFront && m_tabs.tabs()[front]->isPinned() ? QStringLiteral("Unpin Tab")
                                                                   : QStringLiteral("Pin Tab")};
    case Id::moveSheetToTrash: {
        // An empty sheet that was never saved has nothing to move.
        const SheetDocument* document = m_tabs.activeDocument();
        return {document && (document->file() || !document->isEmpty()), title};
    }
    case Id::selectTabByNumber:
        // Tag 9 is always enabled; with 3 tabs, tags 1 to 3 are enabled and higher ones are not.
        return {tag == 9 || tag <= count, title};
    default:
        return {true, title};
    }
}

bool MainWindowController::handleExtraKey(const QKeyEvent& event)
{
    // Only these four modifiers count, so the keypad flag and others do not spoil the exact
    // comparisons below.
    const Qt::KeyboardModifiers mods =
        event.modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    const int key = event.key();
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Returns true even when no callback is set, so the key is taken all the same.
    auto send = [](const std::function<void()>& action) {
        if (action)
            action();
        return true;
    };
    // Ctrl and + is Ctrl, Shift and = on most keyboards; the keypad's keys come without Shift.
    if ((mods == (ctrl | shift) && (key == Qt::Key_Plus || key == Qt::Key_Equal)) ||
        (mods == ctrl && keypad && key == Qt::Key_Plus))
        return send(onBiggerText);
    if (mods == ctrl && keypad && key == Qt::Key_Minus)
        return send(onSmallerText);
    // Of the commands found for this key, only next and previous tab are run here; any other key
    // is passed on.
    if (const WindowCommand* command = WindowCommand::forKey(key, mods)) {
        if (command->id == WindowCommand::Id::selectNextTab) {
            selectNextTab();
            return true;
        }
        if (command->id == WindowCommand::Id::selectPreviousTab) {
            selectPreviousTab();
            return true;
        }
    }
    // False lets the key go on to its widget.
    return false;
}

void MainWindowController::scheduleStateSave()
{
    // A pending save is not pushed back, so a stream of changes still writes once a second.
    if (!m_stateTimer.isActive())
        m_stateTimer.start();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Close:
            // Closing saves everything and the window state, then hides the window; ignoring the
            // event keeps the window alive.
            m_tabs.saveAll();
            if (onStateChange)
                onStateChange();
            m_window->hide();
            event->ignore();
            return true;
        case QEvent::Move:
        case QEvent::Resize:
            scheduleStateSave();
            break;
        case QEvent::WindowActivate:
            if (!m_searchPanel.isShown() && !m_goToLinePanel->isShown() &&
                (!QApplication::focusWidget() || QApplication::focusWidget() == m_window))
                focusEditor();
            break;
        default:
            break;
        }
        return false;
    }
    // No extra keys while a modal window is open.
    if (event->type() == QEvent::KeyPress && !QApplication::activeModalWidget()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys for widgets in other windows pass through untouched.
        if (widget && widget->window() == m_window)
            return handleExtraKey(*static_cast<QKeyEvent*>(event));
    }
    return false;
}

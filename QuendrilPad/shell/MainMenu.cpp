/*
 * Builds the application's menu bar once and keeps its items up to date. Items come from two
 * places: actions owned by the main window, which are looked up by their position in
 * `WindowCommand::all()` and added rather than copied, and new actions made here that call back
 * into `AppDelegate`. Editor commands run on the text view of the tab that is active when they are
 * triggered. Items are found again by object name, and `validate` sets check marks and visibility
 * from the delegate's state whenever a top-level menu is about to show.
 */
#include "QuendrilPad/shell/MainMenu.h"

#include "QuendrilPad/base/MenuTitle.h"
#include "QuendrilPad/editor/FindBar.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"
#include "QuendrilPad/session/MainWindowController.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/session/WindowCommand.h"
#include "QuendrilPad/shell/AppDelegate.h"
#include "QuendrilPad/updates/Updater.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace {

// The window's actions are taken to be in the same order as `WindowCommand::all()`, so the index
// of the matching id and tag picks the action. The tag defaults to 0; only the tab-number commands
// use tags 1 to 9. No match gives null.
QAction* windowAction(MainWindowController& window, WindowCommand::Id id, int tag = 0)
{
    const auto commands = WindowCommand::all();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].id == id && commands[i].tag == tag)
            return window.actions()[qsizetype(i)];
    }
    return nullptr;
}

// Both search commands get the name "searchSheets"; since `action` returns the first match in menu
// order, a lookup by that name finds the item added first. An id outside these cases gets an empty
// name.
QString windowActionName(WindowCommand::Id id)
{
    using Id = WindowCommand::Id;
    switch (id) {
    case Id::newSheet:
        return QStringLiteral("newSheet");
    case Id::searchSheets:
    case Id::searchSheetsInFiles:
        return QStringLiteral("searchSheets");
    case Id::closeTab:
        return QStringLiteral("closeTab");
    case Id::reopenClosedTab:
        return QStringLiteral("reopenClosedTab");
    case Id::togglePinTab:
        return QStringLiteral("togglePinTab");
    case Id::moveSheetToTrash:
        return QStringLiteral("moveSheetToTrash");
    case Id::goToLine:
        return QStringLiteral("goToLine");
    case Id::selectNextTab:
        return QStringLiteral("selectNextTab");
    case Id::selectPreviousTab:
        return QStringLiteral("selectPreviousTab");
    case Id::selectTabByNumber:
        return QStringLiteral("selectTabByNumber");
    }
    return {};
}

// Commands without a fixed name here are named by their menu title.
QString editorActionName(EditorCommand::Id id)
{
    using Id = EditorCommand::Id;
    switch (id) {
    case Id::pasteRaw:
        return QStringLiteral("pasteRaw");
    case Id::formatJSON:
        return QStringLiteral("formatJSON");
    case Id::selectLine:
        return QStringLiteral("selectLine");
    case Id::duplicateLine:
        return QStringLiteral("duplicateLine");
    case Id::deleteLine:
        return QStringLiteral("deleteLine");
    case Id::moveLineUp:
        return QStringLiteral("moveLineUp");
    case Id::moveLineDown:
        return QStringLiteral("moveLineDown");
    case Id::indentLines:
        return QStringLiteral("indentLines");
    case Id::outdentLines:
        return QStringLiteral("outdentLines");
    case Id::joinLines:
        return QStringLiteral("joinLines");
    case Id::insertLineBelow:
        return QStringLiteral("insertLineBelow");
    case Id::insertLineAbove:
        return QStringLiteral("insertLineAbove");
    default:
        return EditorCommand::get(id).title;
    }
}

} // namespace

MainMenu::MainMenu(AppDelegate& delegate)
    : QObject(&delegate)
    , m_delegate(delegate)
{
}

MainMenu::~MainMenu() = default;

QMenuBar* MainMenu::build()
{
    // A second call returns the bar already built, with no new menus or connections.
    if (m_menuBar)
        return m_menuBar;
    m_menuBar = new QMenuBar;
    buildSheetMenu(addMenu(QStringLiteral("&Sheet")));
    buildEditMenu(addMenu(QStringLiteral("&Edit")));
    buildViewMenu(addMenu(QStringLiteral("&View")));
    buildWindowMenu(addMenu(QStringLiteral("&Window")));
    buildHelpMenu(addMenu(QStringLiteral("&Help")));
    // Sets the check marks and visibility before any menu has been opened.
    validate();
    return m_menuBar;
}

QAction* MainMenu::action(const QString& name) const
{
    if (!m_menuBar)
        return nullptr;
    // The window's own actions are in the menus without being the menu bar's children.
    const std::function<QAction*(const QList<QAction*>&)> find =
        [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* action : actions) {
            if (action->objectName() == name)
                return action;
            if (QMenu* menu = action->menu()) {
                if (QAction* found = find(menu->actions()))
                    return found;
            }
        }
        return nullptr;
    };
    return find(m_menuBar->actions());
}

QMenu* MainMenu::addMenu(const QString& title)
{
    QMenu* menu = m_menuBar->addMenu(title);
    // Every top-level menu refreshes all items when it opens, not only its own.
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::validate);
    return menu;
}

QAction* MainMenu::addItem(QMenu* menu, const QString& title, const QString& name,
                           const QKeySequence& key, std::function<void()> run)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    action->setShortcut(key);
    // The key works anywhere in the window, unlike the editor commands, whose keys only show.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

QAction* MainMenu::addEditorCommand(QMenu* menu, EditorCommand::Id id)
{
    const EditorCommand& command = EditorCommand::get(id);
    QAction* action = menu->addAction(command.title);
    action->setObjectName(editorActionName(id));
    // The editor binds its keys itself, with its own rules; the menu only shows them.
    action->setShortcut(command.shortcut());
    action->setShortcutContext(Qt::WidgetShortcut);
    // The editor is looked up at click time, so the item follows whichever tab is in front.
    connect(action, &QAction::triggered, this, [this, id] { runEditorCommand(id); });
    return action;
}

void MainMenu::runEditorCommand(EditorCommand::Id id)
{
    TabsController* tabs = m_delegate.tabs();
    TextViewEditor* editor = tabs ? tabs->activeEditor() : nullptr;
    // With no tabs controller or no active editor the command does nothing.
    if (!editor)
        return;
    QuendrilTextView* view = editor->textView();
    (view->*EditorCommand::get(id).action)();
}

void MainMenu::buildSheetMenu(QMenu* menu)
{
    using Id = WindowCommand::Id;
    MainWindowController& window = *m_delegate.windowController();
    const auto add = [&](Id id) {
        QAction* action = windowAction(window, id);
        // A name the window already gave its action is kept; only an unnamed one gets the name
        // from the table.
        if (action->objectName().isEmpty())
            action->setObjectName(windowActionName(id));
        menu->addAction(action);
    };
    add(Id::newSheet);
    add(Id::searchSheets);
    add(Id::searchSheetsInFiles);
    menu->addSeparator();
    add(Id::closeTab);
    add(Id::reopenClosedTab);
    add(Id::togglePinTab);
    addItem(menu, QStringLiteral("Earlier Versions…"), QStringLiteral("showEarlierVersions"), {},
            [this] { m_delegate.showEarlierVersionsOfFrontTab(); });
    menu->addSeparator();
    add(Id::moveSheetToTrash);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Quit Quendril Pad"), QStringLiteral("terminate"),
            QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_delegate.quit(); });
}

void MainMenu::buildEditMenu(QMenu* menu)
{
    using Id = EditorCommand::Id;
    // A text field with the keyboard (the search field, the find bar) takes the clipboard
    // commands; everything else goes to the front editor.
    const auto field = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
    // Focus is checked when the item runs, not when it is made: a focused line edit takes the
    // command, else the front editor's view, else nothing happens.
    const auto clipboardItem = [&](const QString& title, const QString& name,
                                   const QKeySequence& key, std::function<void(QLineEdit&)> inField,
                                   std::function<void(QuendrilTextView&)> inEditor) {
        QAction* action = menu->addAction(title);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, field, inField, inEditor] {
            if (QLineEdit* line = field())
                return inField(*line);
            if (TextViewEditor* editor = m_delegate.tabs()->activeEditor())
                inEditor(*editor->textView());
        });
        return action;
    };
    const auto editorCommand = [this](Id id) {
        // Calls the command's member function on the given view, the same dispatch
        // `runEditorCommand` uses.
        return [id](QuendrilTextView& view) { (view.*EditorCommand::get(id).action)(); };
    };
    QAction* undo = clipboardItem(
        QStringLiteral("Undo"), QStringLiteral("undo"), EditorCommand::get(Id::undo).shortcut(),
        [](QLineEdit& line) { line.undo(); }, editorCommand(Id::undo));
    QAction* redo = clipboardItem(
        QStringLiteral("Redo"), QStringLiteral("redo"), EditorCommand::get(Id::redo).shortcut(),
        [](QLineEdit& line) { line.redo(); }, editorCommand(Id::redo));
    menu->addSeparator();
    QAction* cut = clipboardItem(
        QStringLiteral("Cut"), QStringLiteral("cut"), QKeySequence::Cut,
        [](QLineEdit& line) { line.cut(); }, editorCommand(Id::cut));
    QAction* copy = clipboardItem(
        QStringLiteral("Copy"), QStringLiteral("copy"), QKeySequence::Copy,
        [](QLineEdit& line) { line.copy(); }, [](QuendrilTextView& view) { view.copy(); });
    QAction* paste = clipboardItem(
        QStringLiteral("Paste"), QStringLiteral("paste"), QKeySequence::Paste,
        [](QLineEdit& line) { line.paste(); }, editorCommand(Id::paste));
    QAction* pasteRaw = addEditorCommand(menu, Id::pasteRaw);
    clipboardItem(
        QStringLiteral("Select All"), QStringLiteral("selectAll"), QKeySequence::SelectAll,
        [](QLineEdit& line) { line.selectAll(); },
        [](QuendrilTextView& view) { view.selectAll(); });
    // Enabling follows the same rule as the dispatch in `clipboardItem`: a focused line edit's own
    // state, else the front editor's. "Paste Raw" always follows the editor, since it has no
    // line-edit form.
    connect(menu, &QMenu::aboutToShow, this, [this, field, undo, redo, cut, copy, paste, pasteRaw] {
        TextViewEditor* editor = m_delegate.tabs() ? m_delegate.tabs()->activeEditor() : nullptr;
        const bool canPaste = editor && editor->textView()->canPaste();
        pasteRaw->setEnabled(canPaste);
        if (const QLineEdit* line = field()) {
            const bool selected = line->hasSelectedText();
            undo->setEnabled(line->isUndoAvailable());
            redo->setEnabled(line->isRedoAvailable());
            cut->setEnabled(selected && !line->isReadOnly());
            copy->setEnabled(selected);
            paste->setEnabled(!line->isReadOnly());
            return;
        }
        QuendrilTextView* view = editor ? editor->textView() : nullptr;
        // With no view `selected` is false, and `cut` short-circuits on it before `view` is
        // dereferenced.
        const bool selected = view && !view->selectedRange().isEmpty();
        undo->setEnabled(view && view->undoHistory().canUndo());
        redo->setEnabled(view && view->undoHistory().canRedo());
        cut->setEnabled(selected && !view->isReadOnly());
        copy->setEnabled(selected);
        paste->setEnabled(canPaste);
    });
    menu->addSeparator();
    addEditorCommand(menu, Id::formatJSON);
    menu->addSeparator();

    // Each find item asks for the find bar when it runs; with no front editor it does nothing.
    QMenu* find = menu->addMenu(QStringLiteral("Find"));
    const auto findBar = [this]() -> FindBar* {
        TextViewEditor* editor = m_delegate.tabs()->activeEditor();
        return editor ? editor->findBar() : nullptr;
    };
    addItem(find, QStringLiteral("Find…"), QStringLiteral("showFindBar"), QKeySequence::Find,
            [findBar] {
                if (FindBar* bar = findBar())
                    bar->showFind(FindBar::ReplaceRow::hidden);
            });
    addItem(find, QStringLiteral("Find and Replace…"), QStringLiteral("showReplaceBar"),
            QKeySequence(Qt::CTRL | Qt::Key_H), [findBar] {
                if (FindBar* bar = findBar())
                    bar->showFind(FindBar::ReplaceRow::shown);
            });
    addItem(find, QStringLiteral("Find Next"), QStringLiteral("findNext"), QKeySequence(Qt::Key_F3),
            [findBar] {
                if (FindBar* bar = findBar())
                    bar->findNext();
            });
    addItem(find, QStringLiteral("Find Previous"), QStringLiteral("findPrevious"),
            QKeySequence(Qt::SHIFT | Qt::Key_F3), [findBar] {
                if (FindBar* bar = findBar())
                    bar->findNext(FindBar::Direction::backward);
            });
    addItem(find, QStringLiteral("Use Selection for Find"), QStringLiteral("useSelectionForFind"),
            QKeySequence(Qt::CTRL | Qt::Key_E), [findBar] {
                if (FindBar* bar = findBar())
                    bar->useSelection();
            });

    QMenu* line = menu->addMenu(QStringLiteral("Line"));
    for (const Id id :
         {Id::selectLine, Id::duplicateLine, Id::deleteLine, Id::moveLineUp, Id::moveLineDown}) {
        addEditorCommand(line, id);
    }
    line->addSeparator();
    for (const Id id : {Id::indentLines, Id::outdentLines, Id::joinLines})
        addEditorCommand(line, id);
    line->addSeparator();
    for (const Id id : {Id::insertLineBelow, Id::insertLineAbove})
        addEditorCommand(line, id);

    MainWindowController& window = *m_delegate.windowController();
    QAction* goToLine = windowAction(window, WindowCommand::Id::goToLine);
    // The window's action is renamed here every time, whatever name it had.
    goToLine->setObjectName(QStringLiteral("goToLine"));
    menu->addAction(goToLine);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Settings…"), QStringLiteral("openSettings"),
            QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { m_delegate.openSettings(); });
}

void MainMenu::buildViewMenu(QMenu* menu)
{
    m_themeMenu = menu->addMenu(QStringLiteral("Theme"));
    m_themeMenu->setObjectName(QStringLiteral("themeMenu"));
    // The tag on the submenu's action marks it as the theme menu.
    m_themeMenu->menuAction()->setData(themeMenuTag);
    // Opening the submenu rebuilds it, so themes added or removed since are shown, and only then
    // are broken themes reported.
    connect(m_themeMenu, &QMenu::aboutToShow, this, [this] { fillThemeMenu(ReportBroken::yes); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Line Numbers"), QStringLiteral("toggleLineNumbers"), {}, [this] {
        m_delegate.toggleLineNumbers();
    })->setCheckable(true);
    addItem(menu, QStringLiteral("Word Wrap"), QStringLiteral("toggleWordWrap"), {}, [this] {
        m_delegate.toggleWordWrap();
    })->setCheckable(true);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Bigger Text"), QStringLiteral("biggerText"),
            QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { m_delegate.biggerText(); });
    addItem(menu, QStringLiteral("Smaller Text"), QStringLiteral("smallerText"),
            QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { m_delegate.smallerText(); });
    // The first fill does not report broken themes, so building the bar never puts up that report.
    fillThemeMenu(ReportBroken::no);
}

void MainMenu::buildWindowMenu(QMenu* menu)
{
    MainWindowController& window = *m_delegate.windowController();
    addItem(menu, QStringLiteral("Hide Quendril Pad"), QStringLiteral("hide"), {},
            [this] { m_delegate.hide(); });
    addItem(menu, QStringLiteral("Minimize"), QStringLiteral("performMiniaturize"),
            QKeySequence(Qt::CTRL | Qt::Key_M), [&window] { window.window()->showMinimized(); });
    addItem(menu, QStringLiteral("Zoom"), QStringLiteral("performZoom"), {}, [&window] {
        QWidget* w = window.window();
        // Zoom switches between the maximized and the normal size.
        w->isMaximized() ? w->showNormal() : w->showMaximized();
    });
    menu->addSeparator();
    using Id = WindowCommand::Id;
    for (const Id id : {Id::selectNextTab, Id::selectPreviousTab}) {
        QAction* action = windowAction(window, id);
        action->setObjectName(windowActionName(id));
        menu->addAction(action);
    }
    menu->addSeparator();
    // Nine items, "selectTabByNumber1" to "selectTabByNumber9", one for each window action tagged
    // 1 to 9.
    for (int tag = 1; tag <= 9; ++tag) {
        QAction* action = windowAction(window, Id::selectTabByNumber, tag);
        action->setObjectName(QStringLiteral("selectTabByNumber%1").arg(tag));
        menu->addAction(action);
    }
}

void MainMenu::buildHelpMenu(QMenu* menu)
{
    addItem(menu, QStringLiteral("About Quendril Pad"),
            QStringLiteral("orderFrontStandardAboutPanel"), {}, [this] { m_delegate.showAbout(); });
    addItem(menu, QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates"), {},
            [this] { m_delegate.checkForUpdates(); });
    addItem(menu, QStringLiteral("Restart to Update"), QStringLiteral("restartToUpdate"), {},
            [this] { m_delegate.restartToUpdate(); });
}

// Runs after `build`, before each top-level menu shows and after each theme-menu fill.
void MainMenu::validate()
{
    if (!m_menuBar)
        return;
    const Settings& settings = m_delegate.settings();
    if (QAction* numbers = action(QStringLiteral("toggleLineNumbers")))
        numbers->setChecked(settings.lineNumbers);
    if (QAction* wrap = action(QStringLiteral("toggleWordWrap")))
        wrap->setChecked(settings.wordWrap);
    Updater* updater = m_delegate.updater();
    // Without an updater both update items are hidden; "Restart to Update" also needs an update
    // already staged.
    if (QAction* check = action(QStringLiteral("checkForUpdates")))
        check->setVisible(updater != nullptr);
    if (QAction* restart = action(QStringLiteral("restartToUpdate")))
        restart->setVisible(updater && updater->staged().has_value());
    const QString current = m_delegate.themeManager().current().name;
    if (m_themeMenu) {
        // The match ignores case: an item whose data is "Dark" is checked when the current theme
        // is named "dark". Only theme items are in this menu, since each fill clears it first.
        for (QAction* item : m_themeMenu->actions())
            item->setChecked(item->data().toString().compare(current, Qt::CaseInsensitive) == 0);
    }
}

void MainMenu::fillThemeMenu(ReportBroken report)
{
    if (!m_themeMenu)
        return;
    // The old items are removed before the list is built again, so theme items do not pile up
    // across openings.
    m_themeMenu->clear();
    const ThemeManager::Available available = m_delegate.themeManager().available();
    for (const Theme& theme : available.themes) {
        QAction* item = m_themeMenu->addAction(MenuTitle::of(theme.name));
        item->setCheckable(true);
        item->setData(theme.name);
        const QString name = theme.name;
        // The name is copied into the slot, so the item selects its theme even after `theme` is
        // gone.
        connect(item, &QAction::triggered, this, [this, name] { m_delegate.selectTheme(name); });
    }
    // Checks the current theme among the new items at once.
    validate();
    if (report == ReportBroken::yes && !available.broken.isEmpty())
        m_delegate.reportBrokenThemes();
}

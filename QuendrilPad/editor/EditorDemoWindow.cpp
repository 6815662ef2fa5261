/*
 * Builds a main window around one TextViewEditor, with Edit, Lines, Find and View menus and a
 * status bar. The Edit and Lines entries come from the command table, so their titles, slots and
 * shortcut labels match what the view runs from its own keys. The Find entries call the editor's
 * find bar. The View entries change the window's Settings or Theme and pass both to the editor
 * again through apply(). Status messages from the editor and the caret position after each
 * selection change share the one status bar.
 */
#include "QuendrilPad/editor/EditorDemoWindow.h"

#include "QuendrilCore/appearance/BuiltInThemes.h"
#include "QuendrilPad/editor/EditorCommand.h"
#include "QuendrilPad/editor/FindBar.h"
#include "QuendrilPad/editor/QuendrilTextView.h"
#include "QuendrilPad/editor/TextViewEditor.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenuBar>
#include <QStatusBar>

EditorDemoWindow::EditorDemoWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_theme(BuiltInThemes::paper().resolved(Theme::Appearance::light))
{
    setWindowTitle(QStringLiteral("Quendril Pad Editor"));
    // m_settings and m_theme are declared before m_editor, so both are already initialised when
    // they are passed here.
    m_editor = new TextViewEditor(m_settings, m_theme, this);
    setCentralWidget(m_editor->scrollView());
    // Editor messages show for three seconds. Each selection change then replaces whatever is
    // shown with the caret's line and column.
    m_editor->setOnStatus([this](const QString& message) { showStatus(message); });
    m_editor->onSelectionChange = [this] { showCaret(); };
    QuendrilTextView* view = m_editor->textView();

    using Id = EditorCommand::Id;
    // Builds a menu action wired to the view's slot for one table command. It is used for every
    // entry of the Edit and Lines menus, so those menus never hold their own titles or keys.
    const auto add = [view](QMenu* menu, Id id) {
        const EditorCommand& command = EditorCommand::get(id);
        QAction* action = menu->addAction(command.title, view, command.action);
        // The view binds these keys itself; the menu shows them.
        action->setShortcut(command.shortcut());
        // Scoped to the widget that owns the action, so the shortcut does not act while the editor
        // has focus, and the view's own key handling runs the command alone.
        action->setShortcutContext(Qt::WidgetShortcut);
        return action;
    };
    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    add(edit, Id::undo);
    add(edit, Id::redo);
    edit->addSeparator();
    QAction* paste = add(edit, Id::paste);
    QAction* pasteRaw = add(edit, Id::pasteRaw);
    // canPaste is asked each time the Edit menu opens, not when the clipboard changes. The state
    // applies only to these two menu entries; the view handles their keys itself.
    connect(edit, &QMenu::aboutToShow, this, [view, paste, pasteRaw] {
        const bool enabled = view->canPaste();
        paste->setEnabled(enabled);
        pasteRaw->setEnabled(enabled);
    });
    add(edit, Id::formatJSON);
    QMenu* lines = menuBar()->addMenu(QStringLiteral("Lines"));
    // The Lines menu lists these ten commands in this order, all through the command table.
    for (const Id id : {Id::duplicateLine, Id::deleteLine, Id::moveLineUp, Id::moveLineDown,
                        Id::indentLines, Id::outdentLines, Id::joinLines, Id::insertLineBelow,
                        Id::insertLineAbove, Id::selectLine})
        add(lines, id);

    QMenu* find = menuBar()->addMenu(QStringLiteral("Find"));
    // These actions keep QAction's default window-wide shortcut context, so Ctrl+F and the others
    // work while the editor has focus. Ctrl+F opens the bar without the replace row, and Ctrl+H
    // opens it with the row.
    find->addAction(QStringLiteral("Find..."), QKeySequence(QStringLiteral("Ctrl+F")), this,
                    [this] { m_editor->findBar()->showFind(FindBar::ReplaceRow::hidden); });
    find->addAction(QStringLiteral("Find and Replace..."), QKeySequence(QStringLiteral("Ctrl+H")),
                    this, [this] { m_editor->findBar()->showFind(FindBar::ReplaceRow::shown); });
    find->addAction(QStringLiteral("Find Next"), QKeySequence(QStringLiteral("F3")), this,
                    [this] { m_editor->findBar()->findNext(); });
    // Searches backward from the selection's start and wraps to the end of the text.
    find->addAction(QStringLiteral("Find Previous"), QKeySequence(QStringLiteral("Shift+F3")), this,
                    [this] { m_editor->findBar()->findNext(FindBar::Direction::backward); });
    find->addAction(QStringLiteral("Use Selection for Find"),
                    QKeySequence(QStringLiteral("Ctrl+E")), this,
                    [this] { m_editor->findBar()->useSelection(); });
    find->addAction(QStringLiteral("Go to Line..."), QKeySequence(QStringLiteral("Ctrl+G")), this,
                    [this] {
                        bool ok = false;
                        // Offers 1 and accepts 0 to 1,000,000,000 in steps of 1. When the dialog
                        // is cancelled, ok stays false and the caret does not move.
                        const int line = QInputDialog::getInt(this, QStringLiteral("Go to Line"),
                                                              QStringLiteral("Line:"), 1, 0,
                                                              1'000'000'000, 1, &ok);
                        if (ok)
                            m_editor->goToLine(line);
                    });

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("View"));
    // Its check state is not read from m_settings, so it starts unchecked. Each toggle writes the
    // new state into m_settings and applies it.
    QAction* numbers = viewMenu->addAction(QStringLiteral("Line Numbers"));
    numbers->setCheckable(true);
    // apply takes both Settings and Theme, so every change passes the current theme along with the
    // new setting.
    connect(numbers, &QAction::toggled, this, [this](bool on) {
        m_settings.lineNumbers = on;
        m_editor->apply(m_settings, m_theme);
    });
    QAction* wrap = viewMenu->addAction(QStringLiteral("Word Wrap"));
    wrap->setCheckable(true);
    wrap->setChecked(m_settings.wordWrap);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        m_settings.wordWrap = on;
        m_editor->apply(m_settings, m_theme);
    });
    viewMenu->addSeparator();
    // An exclusive group, which is QActionGroup's default: checking one theme entry unchecks the
    // one checked before.
    auto* themes = new QActionGroup(this);
    for (const Theme& theme : BuiltInThemes::all()) {
        // Each theme gets a light entry, and also a "(dark)" entry only when it has a dark
        // variant.
        for (const auto appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
            if (appearance == Theme::Appearance::dark && !theme.hasDarkVariant())
                continue;
            const QString title = appearance == Theme::Appearance::dark
                                      ? theme.name + QStringLiteral(" (dark)")
                                      : theme.name;
            QAction* action = viewMenu->addAction(title);
            action->setCheckable(true);
            // Only the light entry of the starting theme is checked, matching the light paper
            // theme chosen in the initialiser.
            action->setChecked(theme.name == m_theme.name &&
                               appearance == Theme::Appearance::light);
            themes->addAction(action);
            // Resolved once while the menu is built and captured by value, so choosing the entry
            // later only assigns it and applies.
            const Theme resolved = theme.resolved(appearance);
            connect(action, &QAction::triggered, this, [this, resolved] {
                m_theme = resolved;
                m_editor->apply(m_settings, m_theme);
            });
        }
    }

    // The sample holds a JSON object, a bash fenced block and a link, so each kind of highlighting
    // can be tried as soon as the window opens.
    m_editor->load(
        QStringLiteral("Type here. Paste JSON to see it pretty-printed.\n\n"
                       "{\"name\": \"Quendril\", \"sheets\": [1, 2, 3], \"ok\": true}\n\n"
                       "```bash\necho \"hello\" --loud $HOME # a comment\n```\n\n"
                       "https://example.org/\n"),
        0, 0);
    resize(900, 640);
    // Focus goes to the view so typing works straight away rather than landing in the menus.
    view->setFocus();
}

EditorDemoWindow::~EditorDemoWindow() = default;

void EditorDemoWindow::showStatus(const QString& message)
{
    // Shown for 3000 ms, unless a caret message replaces it sooner.
    statusBar()->showMessage(message, 3000);
}

void EditorDemoWindow::showCaret()
{
    const auto [line, column] = m_editor->caretLineAndColumn();
    // No timeout: the caret position stays until the next message.
    statusBar()->showMessage(QStringLiteral("Line %1, column %2").arg(line).arg(column));
}

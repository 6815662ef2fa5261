#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilPad/session/WindowCommand.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class GoToLinePanel;
class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;
class SearchPanelController;
class StatusLine;
class TabBarView;
class TabsController;
class TextViewEditor;

// The main window: the tab strip, the front tab's editor, the status line, and the search and
// go-to-line panels over the editor. It connects the tabs controller to those views, carries out
// the tab and sheet commands, keeps the window's frame for the state file and asks for the state
// to be written at most once a second. Closing the window hides it; nothing is lost.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 700;
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 300;
    static constexpr int stateSaveDelay = 1000;
    static inline const QString saveFailureMessage =
        QStringLiteral("Could not save. Trying again every 5 seconds.");

    // How a menu item of a window command shows now.
    struct MenuItemState {
        bool enabled = true;
        QString title;
        bool operator==(const MenuItemState&) const = default;
    };

    MainWindowController(TabsController& tabs, SearchPanelController& searchPanel,
                         QObject* parent = nullptr);
    ~MainWindowController() override;

    QWidget* window() const { return m_window; }
    TabBarView& tabBar() const { return *m_tabBar; }
    StatusLine& statusLine() const { return *m_statusLine; }
    GoToLinePanel& goToLinePanel() const { return *m_goToLinePanel; }
    QWidget* editorContainer() const { return m_editorContainer; }
    QWidget* currentEditorView() const { return m_currentEditorView; }
    // One action per window command, bound to its key; a menu may add them as they are.
    const QList<QAction*>& actions() const { return m_actions; }
    bool isStateSavePending() const { return m_stateTimer.isActive(); }

    // Write the state file.
    std::function<void()> onStateChange;
    // Application commands that the extra keys send.
    std::function<void()> onBiggerText;
    std::function<void()> onSmallerText;

    void refresh();
    // Puts the application's menu bar at the top of the window; the window takes it over.
    void setMenuBar(QMenuBar* menuBar);
    void apply(const Settings& settings, const Theme& theme);
    void focusEditor();
    // The keyboard to what is in front: the shown panel's field (the search text selected), or
    // else the front editor. Where the window comes back, a panel drawn over the sheet must not
    // let typing through to it.
    void focusFront();
    // The sheets' key problem, lasting for the whole run: shown whenever nothing else lasts, and
    // after the save failure while that lasts, since it is why saves fail.
    void showKeyProblem(const QString& text);
    // Takes away the search and go-to-line panels; true when one was showing.
    bool closeOverlays();
    std::optional<QString> windowFrameString() const;
    // Uses the frame only when it is at least the minimum size and meets some screen.
    void restoreFrame(const QString& text);

    void newSheet();
    void closeTab();
    void reopenClosedTab();
    void togglePinTab();
    void moveSheetToTrash();
    void searchSheets();
    void goToLine();
    void selectNextTab();
    void selectPreviousTab();
    void selectTabByNumber(int tag);
    // F6: from the editor to the tab strip and back.
    void toggleTabBarFocus();
    void run(WindowCommand::Id id, int tag = 0);
    MenuItemState validateMenuItem(WindowCommand::Id id, int tag = 0) const;
    // The extra key combinations; true when the key was used.
    bool handleExtraKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildActions();
    void wire();
    void showEditor(TextViewEditor& editor);
    void updatePosition();
    void updateActions();
    void scheduleStateSave();
    void showSaveFailure(bool failing);
    QString lastingText(bool saveFailing) const;

    TabsController& m_tabs;
    SearchPanelController& m_searchPanel;
    QWidget* m_window = nullptr;
    TabBarView* m_tabBar = nullptr;
    QWidget* m_editorContainer = nullptr;
    StatusLine* m_statusLine = nullptr;
    GoToLinePanel* m_goToLinePanel = nullptr;
    QPointer<QWidget> m_currentEditorView;
    QList<QAction*> m_actions;
    QTimer m_stateTimer;
    std::optional<QString> m_keyProblem;
};

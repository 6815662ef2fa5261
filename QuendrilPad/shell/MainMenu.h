#pragma once

#include "QuendrilPad/editor/EditorCommand.h"

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

class AppDelegate;
class QAction;
class QWidget;

// The menu bar of the main window. Every command of the application is in it; there is no
// responder chain, so each item is routed as it is made: editing commands to the front editor
// (or to a text field that has the keyboard), tab and sheet commands to the main window's own
// actions (added as they are, so their keys live in one table), application commands to the
// application delegate. Items are named after their commands (`objectName`), so tests and the
// validation find them. Marks and visibility are set each time a menu opens.
class MainMenu : public QObject {
    Q_OBJECT

public:
    static constexpr int themeMenuTag = 9001;

    explicit MainMenu(AppDelegate& delegate);
    ~MainMenu() override;

    // The menu bar, made on the first call; the window it is put into takes it over.
    QMenuBar* build();
    // The item named `name` (for example "toggleLineNumbers"), or null.
    [[nodiscard]] QAction* action(const QString& name) const;
    [[nodiscard]] QMenu* themeMenu() const { return m_themeMenu; }

    // Check marks and visibility of the application's items.
    void validate();
    // Refills the Theme menu from the themes found now; as it opens, broken theme files are named
    // in the status line.
    enum class ReportBroken { no, yes };
    void fillThemeMenu(ReportBroken report);

private:
    QMenu* addMenu(const QString& title);
    QAction* addEditorCommand(QMenu* menu, EditorCommand::Id id);
    QAction* addItem(QMenu* menu, const QString& title, const QString& name,
                     const QKeySequence& key, std::function<void()> run);
    void runEditorCommand(EditorCommand::Id id);
    void buildSheetMenu(QMenu* menu);
    void buildEditMenu(QMenu* menu);
    void buildViewMenu(QMenu* menu);
    void buildWindowMenu(QMenu* menu);
    void buildHelpMenu(QMenu* menu);

    AppDelegate& m_delegate;
    QPointer<QMenuBar> m_menuBar;
    QPointer<QMenu> m_themeMenu;
};

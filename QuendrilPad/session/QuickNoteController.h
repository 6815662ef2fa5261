#pragma once

#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilPad/session/QuickNotePanelClient.h"
#include "QuendrilPad/session/TabsController.h"
#include "QuendrilPad/session/WindowCommand.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QuickNotePanel;

// The quick note: a new sheet written in a floating panel over whatever is in front, without
// bringing the main window along. The note is the tabs controller's quick tab while it is open and
// saves itself like any tab; when it ends it becomes the main window's last tab if it holds text,
// and disappears without a file if it is empty.
//
//   QuickNoteController note(tabs);
//   note.onClose = [&](const auto&) { saveState(); };
//   note.onOpenInApp = [&](const auto&) { window.closeOverlays(); bringToFront(); };
//   note.open(QuickNoteController::TakeKeyboard::yes);   // from the global shortcut
class QuickNoteController : public QObject, private QuickNotePanelClient {
    Q_OBJECT

public:
    using TabPointer = TabsController::TabPointer;
    enum class TakeKeyboard : bool { no, yes };
    enum class InFront : bool { no, yes };

    static constexpr QSize defaultSize{560, 280};

    explicit QuickNoteController(TabsController& tabs, QObject* parent = nullptr);
    ~QuickNoteController() override;

    QuickNotePanel& panel() const { return *m_panel; }
    // The note's tab while the note is open.
    const TabPointer& tab() const { return m_tab; }
    bool isOpen() const { return m_tab != nullptr; }

    // The panel's content size: what the next note opens with, and what state.json keeps.
    QSize size() const { return m_size; }
    // Taken only when at least the minimum content size.
    void setSize(QSize size);
    // The size in the state file's text form ("{700, 400}"); none while it is the default.
    std::optional<QString> stateSizeText() const;
    // Takes a size from the state file when it reads as a size of at least the minimum.
    void restoreSize(QStringView text);

    // After the note ended, with the tab it became (none for an empty note ended in the back).
    std::function<void(const TabPointer&)> onClose;
    // After the note moved into the main window, with the front tab: the owner closes the main
    // window's overlays and brings the application forward.
    std::function<void(const TabPointer&)> onOpenInApp;

    // Shows the note (the same one when it is open already) with the caret in it; with
    // TakeKeyboard::yes the panel also becomes the active window.
    void open(TakeKeyboard takeKeyboard);
    // The open note's panel becomes the active window, with the caret in the note.
    void takeKeyboard();
    // Ends the note: it is saved, then dropped when empty or made the last tab; with
    // InFront::yes that tab (or an empty sheet) comes to the front of the main window.
    void finish(InFront inFront);
    void apply(const Theme& theme);

    // The open button and Ctrl+O.
    void openInApp();
    // Ctrl+W in the note ends the note; no tab of the main window closes.
    void closeTab();
    // While the note has the keyboard, every window command is off except Close Tab.
    bool validateMenuItem(WindowCommand::Id id) const;

    // Where the panel goes on a screen's visible area: centred, its top 18% of the way down, kept
    // 40 pixels smaller than the area and its bottom at least 20 pixels above the area's bottom.
    static QRect placement(const QRect& visibleArea, QSize panelSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // QuickNotePanelClient.
    void panelWantsOpenInApp() override;
    void panelWantsClose() override;
    void panelLostKeyboard() override;

    void place();
    // The note's own keys and the window commands; true when the key press was used.
    bool handleKey(const QKeyEvent& event, bool run);

    TabsController& m_tabs;
    std::unique_ptr<QuickNotePanel> m_panel;
    TabPointer m_tab;
    QSize m_size = defaultSize;
    bool m_monitoringKeys = false;
};

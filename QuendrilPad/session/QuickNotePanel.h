#pragma once

#include "QuendrilCore/appearance/Theme.h"

#include <QPointer>
#include <QWidget>

class OpenInAppButton;
class QuickNotePanelClient;

// The quick note's floating window: a parentless tool window that stays on top and takes the
// keyboard without bringing the main window along. A strip of 28 pixels at the top stands in for
// the title bar and holds the open button at its trailing edge; the note's editor fills the
// content below it. Closing it only hides it.
class QuickNotePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int accessoryHeight = 28;
    static constexpr int minimumContentWidth = 300;
    static constexpr int minimumContentHeight = 140;

    explicit QuickNotePanel(QuickNotePanelClient& client);
    ~QuickNotePanel() override;

    OpenInAppButton& openButton() const { return *m_openButton; }
    // The area below the strip that the editor fills.
    QWidget* contentView() const { return m_content; }
    QSize contentSize() const;
    void setContentSize(QSize size);

    // Puts a view in the content, filling it and resizing with it.
    void setEditor(QWidget* view);
    // Takes the view out again, hidden and without a parent.
    void takeEditor();
    QWidget* editor() const { return m_editor; }

    // The background, the button colour and the light or dark palette of a theme.
    void apply(const Theme& theme);
    // Shows the panel on top of every other window; with `takeKeyboard`, it also asks to become
    // the active window.
    void present(bool takeKeyboard);
    // Takes the panel off the screen; the widget stays for the next note.
    void dismiss();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QuickNotePanelClient& m_client;
    QWidget* m_accessory = nullptr;
    OpenInAppButton* m_openButton = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_editor;
    // Since it was last shown.
    bool m_hadKeyboard = false;
};

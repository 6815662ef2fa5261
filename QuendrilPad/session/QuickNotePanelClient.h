#pragma once

// What the quick-note panel tells its controller: the user asked to move the note into the main
// window or to close it, or the panel lost the keyboard to another window.
class QuickNotePanelClient {
public:
    virtual void panelWantsOpenInApp() = 0;
    // The window manager's close button.
    virtual void panelWantsClose() = 0;
    virtual void panelLostKeyboard() = 0;

protected:
    ~QuickNotePanelClient() = default;
};

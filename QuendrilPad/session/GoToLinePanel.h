#pragma once

#include "QuendrilCore/appearance/Theme.h"

#include <QObject>
#include <QPointer>
#include <QStringView>

#include <functional>

#include "QuendrilPad/session/OverlayPanelView.h"
class QLineEdit;

// A one-line field over the editor that takes a line number: Return goes there, Escape closes.
class GoToLinePanel : public QObject {
    Q_OBJECT

public:
    explicit GoToLinePanel(QObject* parent = nullptr);
    ~GoToLinePanel() override;

    OverlayPanelView* panel() const { return m_panel; }
    QLineEdit* field() const { return m_field; }
    bool isShown() const;

    std::function<void(qsizetype)> onGo;
    std::function<void()> onClose;

    // Shows the panel near the top of `container` with an empty field that has the keyboard.
    void show(QWidget* container);
    // Takes the panel away without calling `onClose`; true when it was showing.
    bool remove();
    void apply(const Theme& theme);

    // The line number typed: trimmed, a decimal integer with an optional sign; anything else is 0.
    static qsizetype lineNumber(QStringView text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void go();
    void close();

    QPointer<OverlayPanelView> m_panel;
    QLineEdit* m_field = nullptr;
};

#pragma once

#include "QuendrilCore/appearance/Theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

// The line along the bottom of the main window: a passing message at the left, the caret's line
// and column at the right. A message shows for 3 seconds, fades for 0.4, and then the sticky
// message (a lasting condition such as a failing save) comes back. Each message that comes up
// is announced to a screen reader (`StatusLineAccessible`).
class StatusLine : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 showFor = 3000;
    // A message with an action stays long enough to reach it with the pointer.
    static constexpr qint64 showWithActionFor = 10000;
    static constexpr qint64 fadeFor = 400;
    static constexpr int lineHeight = 22;

    explicit StatusLine(QWidget* parent = nullptr);

    void show(const QString& text);
    // A message with a link after it that runs `run`; both go when the message does.
    void showWithAction(const QString& text, const QString& actionTitle, std::function<void()> run);
    void showSticky(const QString& text);
    // Another lasting text in place of the one there: at once, or after the passing message that
    // shows now.
    void replaceSticky(const QString& text);
    void clearSticky();
    void setPosition(qsizetype line, qsizetype column);
    void apply(const Theme& theme);

    QString message() const;
    QString position() const;
    // The title of the message's action, empty without one.
    QString actionTitle() const;
    // Runs the message's action, as a click on its link does.
    void runAction();
    // 1 while a message shows, falling to 0 as it fades.
    double messageOpacity() const { return m_opacity; }
    QColor background() const { return m_background; }
    const QLabel* messageLabel() const { return m_message; }

    // Milliseconds on a steady clock; replaceable so that the fade can be stepped without waiting.
    std::function<qint64()> now;
    // Brings the message up to `now()`: fades it, or ends the fade. The timer calls it.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOpacity(double opacity);
    void dropAction();
    void setMessage(const QString& text);

    QLabel* m_message = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_action = nullptr;
    QString m_actionTitle;
    std::function<void()> m_run;
    qint64 m_holdFor = showFor;
    QTimer* m_fadeTimer = nullptr;
    std::optional<QString> m_stickyText;
    std::optional<qint64> m_shownAt;
    double m_opacity = 1;
    QColor m_textColor;
    QColor m_background;
};

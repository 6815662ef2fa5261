#pragma once

#include <QAccessibleWidget>

class StatusLine;

// The status line as a screen reader sees it: a status bar whose first child is the passing
// message as a notification (`StatusMessageAccessible`), then the line's labels. A screen reader
// speaks a notification when it shows, and Qt 6.4 forwards neither alerts nor object attributes
// such as a live region's, so every new message is told as the notification showing again.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line);
    ~StatusLineAccessible() override;

    // Adds the factory once; called by every status line.
    static void install();

    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    QAccessible::Id m_message;
};

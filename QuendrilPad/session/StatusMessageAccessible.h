/*
 * Declares the read-only notification node for the status line's message, which answers every
 * query from the live `StatusLine` it points to.
 */
#pragma once

#include <QAccessibleInterface>
#include <QPointer>

class StatusLine;

// The status line's passing message for a screen reader: a notification named by its text.
class StatusMessageAccessible : public QAccessibleInterface {
public:
    explicit StatusMessageAccessible(StatusLine* line);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    // Becomes null when the line is destroyed; `isValid` and every accessor check it first.
    QPointer<StatusLine> m_line;
};

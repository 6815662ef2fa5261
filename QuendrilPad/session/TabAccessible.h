#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class TabBarView;

// One tab of the strip for a screen reader: a page tab named by its title, selected when it is
// the front tab, focused when it has the strip's keyboard cursor. Qt 6.4 has no pinned state,
// so a pinned tab says so in its description. Pressing it selects it.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    static inline const QString pinnedDescription = QStringLiteral("pinned");

    TabAccessible(TabBarView* bar, qsizetype index);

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
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<TabBarView> m_bar;
    qsizetype m_index;
};

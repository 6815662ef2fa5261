#pragma once

#include <QAccessibleWidget>
#include <QList>

class TabBarView;

// The tab strip as a screen reader sees it: a page-tab list whose children are the tabs
// (`TabAccessible`), made when first asked for and kept, so each tab keeps its identity on the
// accessibility bus while it exists. Qt makes it through the factory `install` adds.
class TabBarAccessible : public QAccessibleWidget {
public:
    explicit TabBarAccessible(TabBarView* bar);
    ~TabBarAccessible() override;

    // Adds the factory once; called by every tab bar.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Forgets the tabs past `count`; the bar calls it before telling of removed tabs.
    void dropChildrenFrom(qsizetype count);

private:
    TabBarView* bar() const;

    mutable QList<QAccessible::Id> m_children;
};

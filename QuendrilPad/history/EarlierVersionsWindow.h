#pragma once

#include "QuendrilCore/history/HistoryVersion.h"
#include "QuendrilCore/sheets/SheetFile.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class Tab;
class TabsController;

// The earlier versions of one tab's sheet: the list by time with sizes, the chosen version beside
// the tab's text with the changed lines marked, "Restore" (the version replaces the tab's text as
// one undoable edit) and "Copy". When another program's text was kept beside the user's, that
// sheet heads the list, chosen, so the two can be compared. The window holds the tab weakly.
class EarlierVersionsWindow : public QWidget {
    Q_OBJECT

public:
    // What the Sheet menu, the tab's right-click menu and the keep-both message's "Compare"
    // call: opens (or raises) the window of `tab`, showing `theirs` first when given. Null
    // when `tab` is not one of `tabs`'.
    static EarlierVersionsWindow* open(TabsController& tabs, const Tab& tab,
                                       const std::optional<SheetFile>& theirs = std::nullopt,
                                       QWidget* parent = nullptr);

    EarlierVersionsWindow(TabsController& tabs, std::shared_ptr<Tab> tab,
                          const std::optional<SheetFile>& theirs, QWidget* parent = nullptr);

    // The rows as listed, newest first ("Today 14:05 · 1.2 KB").
    [[nodiscard]] QStringList rowTitles() const;
    void choose(int row);
    [[nodiscard]] QString chosenText() const { return m_chosenText; }
    // Lines marked in the earlier version (removed since) and in the tab's text (added since).
    [[nodiscard]] const QList<qsizetype>& markedEarlier() const { return m_markedEarlier; }
    [[nodiscard]] const QList<qsizetype>& markedNow() const { return m_markedNow; }
    // The buttons' work.
    void restore();
    void copy();
    // Lists the versions again and shows the tab's text as it is now.
    void refresh();

private:
    struct Row {
        QString title;
        std::optional<HistoryVersion> version;
        std::optional<SheetFile> sheet;
    };
    void showChosen();
    static void mark(QPlainTextEdit* view, const QList<qsizetype>& lines, const QColor& color);

    TabsController& m_tabs;
    std::weak_ptr<Tab> m_tab;
    std::optional<SheetFile> m_theirs;
    // The sheet whose versions are listed: the tab may hold another by the time Restore comes.
    std::optional<QString> m_sheetURL;
    QList<Row> m_rows;
    QString m_chosenText;
    bool m_chosenOpened = false;
    QList<qsizetype> m_markedEarlier;
    QList<qsizetype> m_markedNow;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_earlier = nullptr;
    QPlainTextEdit* m_now = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_copy = nullptr;
};

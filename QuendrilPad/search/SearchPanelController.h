#pragma once

#include "QuendrilCore/appearance/Settings.h"
#include "QuendrilCore/appearance/Theme.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/search/SearchResult.h"
#include "QuendrilCore/sheets/SheetFile.h"
#include "QuendrilCore/text/TextRange.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "QuendrilPad/session/OverlayPanelView.h"
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QThreadPool;
class SearchIndex;
class SearchResultDelegate;
class SearchResultModel;
class SheetStore;

// The panel over the editor that searches every sheet: a field, the matching sheets (grouped by
// day when the field is empty), a preview of the selected sheet with its hits marked, and a
// footer. Each change of the field searches on a worker of its own; only the newest search's
// answer is shown. The arrow keys move in the list while the caret stays in the field; Return
// opens the selected sheet at its first match, Escape closes.
class SearchPanelController : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype resultLimit = 500;
    static constexpr qsizetype highlightLimit = 500;

    SearchPanelController(std::shared_ptr<SearchIndex> index, std::shared_ptr<SheetStore> store,
                          QObject* parent = nullptr);
    ~SearchPanelController() override;

    OverlayPanelView* panel() const { return m_panel; }
    QLineEdit* field() const { return m_field; }
    QListView* table() const { return m_table; }
    QPlainTextEdit* preview() const { return m_preview; }
    QLabel* footer() const { return m_footer; }
    SearchResultModel& model() const { return *m_model; }
    bool isShown() const;

    // Whether the index is still being filled; false until set.
    std::function<bool()> isLoading;
    std::function<void(const SheetFile&, std::optional<TextRange>)> onOpen;
    std::function<void()> onClose;
    // The text of the sheet's open tab, if it has one: matches are found in what opens, not in
    // a file that a failing save or a reload has left behind.
    std::function<std::optional<QString>(const QString& url)> openText;

    // Shows the panel over `view`, forgets the texts read before, puts the caret in the field
    // with its text selected, and searches.
    void show(QWidget* view);
    // Takes the panel away without calling `onClose`; true when it was showing.
    bool remove();
    void runSearch();
    void apply(const Settings& settings, const Theme& theme);
    // Another notes folder: searches and previews use these from now on.
    void setStore(std::shared_ptr<SearchIndex> index, std::shared_ptr<SheetStore> store);

    std::optional<SearchResult> selectedResult() const;
    void move(qsizetype step);
    // Return: opens the selected sheet at its first match. While a newer search than the rows
    // shown is under way, the rows may not be what the field asks for: the sheet that search
    // selects opens once its answer is in.
    void openSelected();
    // Searches started so far; an answer is shown only while its number is the latest.
    quint64 generation() const { return m_generation; }
    // Waits for the searches started so far (tests and benchmarks).
    void waitForSearches();

    // The footer's line for n results.
    static QString footerText(bool emptyQuery, qsizetype count, bool loading);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResults(const SearchQuery& query, const QList<SearchResult>& results);
    void openCurrentRow();
    void forgetTexts();
    void select(qsizetype row);
    void updatePreview();
    const QString& textOf(const QString& url);
    void close();

    std::shared_ptr<SearchIndex> m_index;
    std::shared_ptr<SheetStore> m_store;
    QPointer<OverlayPanelView> m_panel;
    QLineEdit* m_field = nullptr;
    QListView* m_table = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QLabel* m_footer = nullptr;
    SearchResultModel* m_model = nullptr;
    SearchResultDelegate* m_delegate = nullptr;
    std::unique_ptr<QThreadPool> m_searchQueue;
    quint64 m_generation = 0;
    // The search whose answer the rows are.
    quint64 m_shownGeneration = 0;
    bool m_openWhenAnswered = false;
    QHash<QString, QString> m_textCache;
    Settings m_settings;
    Theme m_theme;
};

#pragma once

#include "QuendrilCore/search/SearchHit.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/search/SearchResult.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

// The rows of the search panel's list: day headings and matching sheets. What a sheet row shows
// (its title, its line with the match) is worked out the first time the row is painted, so a
// long list costs only the rows in view.
class SearchResultModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        // Empty for a sheet row.
        QString heading;
        SearchResult result;

        bool isHeader() const { return !heading.isEmpty(); }
        bool operator==(const Row&) const = default;
    };

    // What a sheet row shows, once worked out.
    struct SheetLines {
        QString date;
        QString title;
        QString detail;
        // The match inside `detail`, if the query matched.
        std::optional<SearchHit::Range> match;
    };

    enum Role { HeaderRole = Qt::UserRole + 1 };
    // After a day heading's text in what a screen reader reads: "Today, day heading".
    static inline const QString headingSuffix = QStringLiteral(", day heading");

    explicit SearchResultModel(QObject* parent = nullptr);

    // A sheet's text, read once per showing of the panel.
    std::function<const QString&(const QString& url)> textOf;
    std::function<QDateTime()> now;
    QTimeZone calendar = QTimeZone::systemTimeZone();

    // Replaces the rows by those for `results` of `query`: with an empty query, each day's sheets
    // under a heading.
    void setResults(const SearchQuery& query, const QList<SearchResult>& results);
    // Drops what the rows took from the sheets' texts (titles, lines, first matches), to be
    // worked out again from the texts as they are read next.
    void forgetTexts();
    const std::vector<Row>& rows() const { return m_rows; }
    const SearchQuery& query() const { return m_query; }
    qsizetype sheetCount() const { return m_sheetCount; }
    const SheetLines& lines(qsizetype row) const;
    // The first match of the query in a sheet row's text, found once per row.
    const std::optional<SearchHit>& hit(qsizetype row) const;

    // "Today", "Yesterday" or the date written out.
    static QString dayHeading(const QDate& day, const QDate& today);
    // `SearchHighlighter::firstMatch`, looked for a block of whole lines at a time, so that a
    // long sheet is folded only as far as its first match and a block of plain ASCII text without
    // any term is passed over without folding.
    static std::optional<SearchHit> firstMatch(QStringView text, const SearchQuery& query);
    // The sheet's second non-empty line, each line cut to 200 characters and trimmed.
    static QString secondLine(QStringView text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> m_rows;
    SearchQuery m_query;
    qsizetype m_sheetCount = 0;
    mutable std::vector<std::optional<SheetLines>> m_lines;
    mutable std::vector<std::optional<std::optional<SearchHit>>> m_hits;
};

#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class SearchResultModel;

// Paints the search panel's rows: a day heading, or a sheet's date and title over its line with
// the match marked. Rows are 44 pixels high (headings 26) plus 2 between rows.
class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int sheetRowHeight = 44;
    static constexpr int headerRowHeight = 26;
    static constexpr int rowGap = 2;

    SearchResultDelegate(const SearchResultModel& model, QObject* parent = nullptr);

    QColor foreground;
    QColor findHighlight;
    QColor selection;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const SearchResultModel& m_model;
};

#include "QuendrilPad/search/SearchResultModel.h"

#include "QuendrilCore/search/SearchHighlighter.h"
#include "QuendrilCore/session/TabLabel.h"

#include <QLocale>

namespace {

const QLocale& british()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

} // namespace

SearchResultModel::SearchResultModel(QObject* parent)
    : QAbstractListModel(parent)
    , now([] { return QDateTime::currentDateTime(); })
{
}

void SearchResultModel::setResults(const SearchQuery& query, const QList<SearchResult>& results)
{
    beginResetModel();
    m_query = query;
    m_rows.clear();
    m_rows.reserve(size_t(results.size()) * (query.isEmpty() ? 2 : 1));
    if (query.isEmpty()) {
        const QDate today = now().toTimeZone(calendar).date();
        std::optional<QDate> day;
        for (const SearchResult& result : results) {
            const QDate date = result.date.toTimeZone(calendar).date();
            if (date != day) {
                day = date;
                m_rows.push_back({dayHeading(date, today), {}});
            }
            m_rows.push_back({{}, result});
        }
    } else {
        for (const SearchResult& result : results)
            m_rows.push_back({{}, result});
    }
    m_sheetCount = results.size();
    m_lines.assign(m_rows.size(), std::nullopt);
    endResetModel();
}

const SearchResultModel::SheetLines& SearchResultModel::lines(qsizetype row) const
{
    std::optional<SheetLines>& lines = m_lines[size_t(row)];
    if (!lines) {
        const SearchResult& result = m_rows[size_t(row)].result;
        const QString& text = textOf(result.url);
        SheetLines made;
        made.date = british().toString(result.date.toTimeZone(calendar),
                                       QStringLiteral("ddd d MMM yyyy  HH:mm")) +
                    QStringLiteral("   ");
        made.title = TabLabel::label(text, result.date, now(), calendar);
        if (const std::optional<SearchHit> hit = SearchHighlighter::firstMatch(text, m_query)) {
            // Line breaks at either end of the hit's line go; the match moves with the start.
            QString line = hit->line;
            qsizetype front = 0;
            while (front < line.size() && (line[front] == u'\n' || line[front] == u'\r'))
                ++front;
            qsizetype back = line.size();
            while (back > front && (line[back - 1] == u'\n' || line[back - 1] == u'\r'))
                --back;
            made.detail = line.mid(front, back - front);
            made.match =
                SearchHit::Range{hit->rangeInLine.location - front, hit->rangeInLine.length};
        } else {
            made.detail = secondLine(text);
        }
        lines = std::move(made);
    }
    return *lines;
}

QString SearchResultModel::dayHeading(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return british().toString(day, QStringLiteral("dddd d MMMM yyyy"));
}

QString SearchResultModel::secondLine(QStringView text)
{
    int found = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QString line = text.mid(start, end - start).left(200).trimmed().toString();
        if (!line.isEmpty() && ++found == 2)
            return line;
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return {};
}

int SearchResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case HeaderRole:
        return row.isHeader();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.isHeader() ? row.heading : lines(index.row()).title;
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && m_rows[size_t(index.row())].isHeader())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

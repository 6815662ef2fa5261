/*
 * Turns a query's results into the list's rows and works out, per row and only when first asked,
 * what a sheet row shows. `setResults` rebuilds the rows and resets the two per-row caches,
 * `m_lines` and `m_hits`, to match; `lines` and `hit` fill them by calling `textOf` and `now`,
 * which must be set before any row is painted. `forgetTexts` empties the caches but keeps the
 * rows, so the next paint reads the sheets' texts again. `firstMatch` walks the text in blocks of
 * whole lines, so it can skip ASCII blocks that hold no term.
 */
#include "QuendrilPad/search/SearchResultModel.h"

#include "QuendrilCore/search/SearchHighlighter.h"
#include "QuendrilCore/session/TabLabel.h"

#include <QLocale>

#include <algorithm>

namespace {

// One locale for every date the list shows, built on first use, so day and month names are English
// whatever the system locale is.
const QLocale& british()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    return locale;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// False only when the block cannot hold a match: plain ASCII folds to its lower case, so there a
// case-blind look for each term answers exactly, and a term with other letters cannot occur.
bool mayMatch(QStringView block, const SearchQuery& query)
{
    // Any non-ASCII character means the quick ASCII check cannot rule the block out, so such a
    // block is always searched in full.
    if (!isAscii(block))
        return true;
    return std::any_of(query.terms.begin(), query.terms.end(), [&](const QString& term) {
        return isAscii(term) && block.contains(term, Qt::CaseInsensitive);
    });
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
    // Room for the worst case of an empty query: a heading and a sheet row for each result.
    m_rows.reserve(size_t(results.size()) * (query.isEmpty() ? 2 : 1));
    if (query.isEmpty()) {
        // Today and each result's day are both taken in `calendar`, so a sheet counts for the day
        // it was written on in that zone.
        const QDate today = now().toTimeZone(calendar).date();
        std::optional<QDate> day;
        for (const SearchResult& result : results) {
            const QDate date = result.date.toTimeZone(calendar).date();
            // A heading goes in whenever the day differs from the previous result's, so dates in
            // order Mon, Mon, Sun give heading, two sheets, heading, one sheet; results out of day
            // order would give a day two headings.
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
    // Counts sheets only; the headings are not included.
    m_sheetCount = results.size();
    // The caches are sized with the rows and emptied, so a cache index is always a row index.
    m_lines.assign(m_rows.size(), std::nullopt);
    m_hits.assign(m_rows.size(), std::nullopt);
    endResetModel();
}

void SearchResultModel::forgetTexts()
{
    m_lines.assign(m_rows.size(), std::nullopt);
    m_hits.assign(m_rows.size(), std::nullopt);
    // Marks every row changed so that the view paints again, which calls `lines` and fills the
    // caches anew; with no rows there is no valid range to mark.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

const SearchResultModel::SheetLines& SearchResultModel::lines(qsizetype row) const
{
    std::optional<SheetLines>& lines = m_lines[size_t(row)];
    if (!lines) {
        // Meant for sheet rows; `data` and the delegate ask only for those.
        const SearchResult& result = m_rows[size_t(row)].result;
        const QString& text = textOf(result.url);
        SheetLines made;
        made.date = british().toString(result.date.toTimeZone(calendar),
                                       QStringLiteral("ddd d MMM yyyy  HH:mm")) +
                    QStringLiteral("   ");
        made.title = TabLabel::label(text, result.date, now(), calendar);
        // The hit is looked for once and cached; with an empty query there is none, and the row
        // shows the sheet's second line instead.
        if (const std::optional<SearchHit>& hit = this->hit(row)) {
            // Line breaks at either end of the hit's line go; the match moves with the start.
            QString line = hit->line;
            // Leading and trailing breaks are cut and the match is shifted by the leading count:
            // "\nfoo bar\r\n" with a match at 5 gives "foo bar" with the match at 4.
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

const std::optional<SearchHit>& SearchResultModel::hit(qsizetype row) const
{
    std::optional<std::optional<SearchHit>>& hit = m_hits[size_t(row)];
    // The outer optional records whether the row was searched and the inner one what was found, so
    // a row with no match is not searched again.
    if (!hit)
        hit = firstMatch(textOf(m_rows[size_t(row)].result.url), m_query);
    return *hit;
}

std::optional<SearchHit> SearchResultModel::firstMatch(QStringView text, const SearchQuery& query)
{
    // A match never spans a line break (folding keeps breaks as they are and terms hold none), so
    // blocks that end at line ends find the same first match as the whole text does.
    constexpr qsizetype blockLength = 64 * 1024;
    // An empty query matches nothing.
    if (query.isEmpty())
        return std::nullopt;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = std::min(text.size(), start + blockLength);
        // The block grows past its nominal length until it ends just after a newline or at the end
        // of the text, so a text with no newline is searched as one block.
        while (end < text.size() && text[end - 1] != u'\n')
            ++end;
        const QStringView block = text.mid(start, end - start);
        if (mayMatch(block, query)) {
            if (std::optional<SearchHit> hit = SearchHighlighter::firstMatch(block, query)) {
                // The hit is counted within its block, so the block's start is added to make it an
                // offset in the whole text.
                hit->location += start;
                return hit;
            }
        }
        start = end;
    }
    return std::nullopt;
}

QString SearchResultModel::dayHeading(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Any day that is neither today nor the day before is written out in full.
    return british().toString(day, QStringLiteral("dddd d MMMM yyyy"));
}

QString SearchResultModel::secondLine(QStringView text)
{
    int found = 0;
    qsizetype start = 0;
    // `<=` lets the empty piece after a final break be visited as well; the loop ends once `start`
    // has passed the end.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        // The line is cut to 200 characters before trimming, so leading spaces use up part of the
        // 200.
        const QString line = text.mid(start, end - start).left(200).trimmed().toString();
        // Only non-empty lines count, and the second of them is returned.
        if (!line.isEmpty() && ++found == 2)
            return line;
        // CR LF counts as one break; a lone CR or a lone LF each end a line.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return {};
}

int SearchResultModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty variant.
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case HeaderRole:
        return row.isHeader();
    case Qt::DisplayRole:
        return row.isHeader() ? row.heading : lines(index.row()).title;
    case Qt::AccessibleTextRole:
        // A list row has one role for a screen reader, so a heading says what it is in its name;
        // that it cannot be chosen comes with its state, from `flags`.
        return row.isHeader() ? row.heading + headingSuffix : lines(index.row()).title;
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const
{
    // Headings are enabled but cannot be selected, which is also the state a screen reader reports
    // for them.
    if (index.isValid() && m_rows[size_t(index.row())].isHeader())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

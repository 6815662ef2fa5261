/*
 * Paints each row of the search list straight from the model: a heading row gets its day text in
 * faded demibold, and a sheet row gets an optional rounded selection fill, then its date and title
 * on one line and its detail line below, with the match's span filled in the find colour.
 * `sizeHint` reads the row kind through `HeaderRole`, while `paint` indexes the model's rows and
 * cached lines directly, so the view's row numbers must be the model's own. The three public
 * colours are read at each paint.
 */
#include "QuendrilPad/search/SearchResultDelegate.h"

#include "QuendrilPad/appearance/ThemePalette.h"
#include "QuendrilPad/search/SearchResultModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// Scales the colour's own alpha rather than replacing it: a foreground already at 0.5 alpha
// painted at 0.6 ends up at 0.3.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

SearchResultDelegate::SearchResultDelegate(const SearchResultModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , foreground(Qt::black)
    , findHighlight(Qt::yellow)
    , selection(Qt::lightGray)
    , m_model(model)
{
}

// Width follows the view; height is the row kind's height plus the gap, so 44 + 2 = 46 for a sheet
// and 26 + 2 = 28 for a heading.
QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const bool header = index.data(SearchResultModel::HeaderRole).toBool();
    return {option.rect.width(), (header ? headerRowHeight : sheetRowHeight) + rowGap};
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The gap comes off the bottom, so the rounded fills of neighbouring selected rows never
    // touch.
    const QRectF r = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
    const SearchResultModel::Row& row = m_model.rows()[size_t(index.row())];
    if (row.isHeader()) {
        painter->setFont(ThemePalette::systemFont(11, QFont::DemiBold));
        painter->setPen(withOpacity(foreground, 0.6));
        // Inset 8 on each side and set on the bottom edge, so the heading sits just above the
        // first sheet of its day.
        painter->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignBottom, row.heading);
        // Restored before the early return, to balance the `save` above.
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        painter->fillPath(path, selection);
    }
    const SearchResultModel::SheetLines& lines = m_model.lines(index.row());
    const double left = r.left() + 8;
    const double right = r.right() - 8;
    const double top = r.top() + 4;

    // First line: the date, then the title in what room is left.
    const QFont dateFont = ThemePalette::monospacedFont(11);
    const QFont titleFont = ThemePalette::systemFont(13, QFont::Medium);
    const QFontMetricsF dateMetrics(dateFont);
    // Elided to the whole width, so that even a very narrow row keeps the date inside it; the
    // model's trailing spaces part the date from the title.
    const QString date = dateMetrics.elidedText(lines.date, Qt::ElideRight, right - left);
    const double dateWidth = dateMetrics.horizontalAdvance(date);
    const QRectF firstLine(left, top, right - left, 18);
    painter->setFont(dateFont);
    painter->setPen(withOpacity(foreground, 0.55));
    painter->drawText(firstLine, Qt::AlignLeft | Qt::AlignVCenter, date);
    painter->setFont(titleFont);
    painter->setPen(foreground);
    // The title starts where the date ends: a date 150 wide in a 300-wide line leaves 150 for the
    // title.
    const QRectF titleBox = firstLine.adjusted(dateWidth, 0, 0, 0);
    painter->drawText(
        titleBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(titleFont).elidedText(lines.title, Qt::ElideRight, titleBox.width()));

    // Second line: the match's line with the match marked, or the sheet's second line.
    const QFont detailFont = ThemePalette::monospacedFont(11);
    const QFontMetricsF detailMetrics(detailFont);
    painter->setFont(detailFont);
    const QRectF secondLine(left, top + 20, right - left, 16);
    const QString detail =
        detailMetrics.elidedText(lines.detail, Qt::ElideRight, secondLine.width());
    // The match's offsets count in the unelided line; when eliding has cut into the match, for
    // example location 90 and length 5 in a line cut to 80 characters, the line is drawn plain
    // with no highlight.
    if (lines.match && lines.match->location + lines.match->length <= detail.size()) {
        const QString before = detail.left(lines.match->location);
        const QString match = detail.mid(lines.match->location, lines.match->length);
        // The match starts at the width of the text in front of it.
        const double x = left + detailMetrics.horizontalAdvance(before);
        const QRectF box(x, secondLine.top(), detailMetrics.horizontalAdvance(match),
                         secondLine.height());
        painter->fillRect(box, findHighlight);
        painter->setPen(withOpacity(foreground, 0.75));
        painter->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter, before);
        // The matched text is always black on the find colour, whatever the theme's foreground.
        painter->setPen(Qt::black);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, match);
        painter->setPen(withOpacity(foreground, 0.75));
        // The rest of the line starts at the match box's right edge.
        painter->drawText(secondLine.adjusted(box.right() - left, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detail.mid(lines.match->location + lines.match->length));
    } else {
        painter->setPen(withOpacity(foreground, 0.75));
        painter->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter, detail);
    }
    painter->restore();
}

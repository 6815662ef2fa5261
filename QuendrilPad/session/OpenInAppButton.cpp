/*
 * Draws the button's face by hand: the two-arrow symbol, the title, then the key hint in the same
 * colour but fainter, centred as one group across the widget. fittingWidth measures that group
 * with the 11-point system font. Both sizeHint and paintEvent are derived from it, so the painted
 * group and the fixed size set at construction agree.
 */
#include "QuendrilPad/session/OpenInAppButton.h"

#include "QuendrilPad/appearance/ThemePalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Side of the square box the arrows are drawn in. fittingWidth counts it as the symbol's whole
// advance; the only gap before the text is the title's leading space.
constexpr double symbolSize = 10;
constexpr int padding = 20;
constexpr int boxHeight = 28;

QFont titleFont()
{
    return ThemePalette::systemFont(11);
}

// Two arrows from the centre of the box out to its top-left and bottom-right corners.
QPainterPath symbolPath(const QRectF& box)
{
    QPainterPath path;
    // Half the 1.4-pixel pen width, so the round-capped strokes stay inside the box.
    const double inset = 0.7;
    // Each arrowhead arm is 40% of the box width: 4 pixels when symbolSize is 10.
    const double head = box.width() * 0.4;
    const QPointF topLeft = box.topLeft() + QPointF(inset, inset);
    const QPointF bottomRight = box.bottomRight() - QPointF(inset, inset);
    const QPointF centre = box.center();
    // Starting each shaft 0.8 off centre leaves a small gap between the two arrows.
    path.moveTo(centre - QPointF(0.8, 0.8));
    path.lineTo(topLeft);
    path.moveTo(topLeft + QPointF(0, head));
    path.lineTo(topLeft);
    path.lineTo(topLeft + QPointF(head, 0));
    path.moveTo(centre + QPointF(0.8, 0.8));
    path.lineTo(bottomRight);
    path.moveTo(bottomRight - QPointF(0, head));
    path.lineTo(bottomRight);
    path.lineTo(bottomRight - QPointF(head, 0));
    return path;
}

} // namespace

OpenInAppButton::OpenInAppButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_color(palette().color(QPalette::PlaceholderText))
{
    setText(title);
    setAccessibleName(QStringLiteral("Open in app"));
    setToolTip(QStringLiteral("Open the note in the Quendril Pad window (Ctrl+O)"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The size is fixed once here, at fittingWidth plus padding by 28. paintEvent then centres the
    // group inside that width.
    setFixedSize(sizeHint());
}

void OpenInAppButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

int OpenInAppButton::fittingWidth() const
{
    const QFontMetricsF metrics(titleFont());
    // Rounding the fractional total up keeps the last glyph from being clipped by a truncated
    // width.
    return int(std::ceil(symbolSize + metrics.horizontalAdvance(title) +
                         metrics.horizontalAdvance(keyHint)));
}

QSize OpenInAppButton::sizeHint() const
{
    return {fittingWidth() + padding, boxHeight};
}

void OpenInAppButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    // The slack is split evenly on both sides: with the 20-pixel padding the group starts 10
    // pixels in.
    double x = (width() - fittingWidth()) / 2.0;
    const double middle = height() / 2.0;

    QPen pen(m_color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(symbolPath(QRectF(x, middle - symbolSize / 2, symbolSize, symbolSize)));
    x += symbolSize;

    painter.setFont(font);
    // Centres the text's ascent-to-descent box on the same middle line as the symbol.
    const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), title);
    x += metrics.horizontalAdvance(title);
    QColor faint = m_color;
    // The hint takes 55% of the colour's own alpha, so a translucent colour stays fainter by the
    // same proportion.
    faint.setAlphaF(m_color.alphaF() * 0.55f);
    painter.setPen(faint);
    painter.drawText(QPointF(x, baseline), keyHint);
}

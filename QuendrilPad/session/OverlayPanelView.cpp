/*
 * Implements the floating panel as a widget larger than the panel by shadowMargin on every side.
 * It paints a cached blurred shadow in that margin and the rounded, bordered panel inside it.
 * showIn reparents the widget and installs it as the container's event filter. After that, each
 * resize of the container reruns place, which asks placement for the panel's rect and grows it by
 * the margin. The shadow is rebuilt only when the widget's pixel size changes.
 */
#include "QuendrilPad/session/OverlayPanelView.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

constexpr double shadowOpacity = 0.35;
constexpr int shadowRadius = 14;
constexpr int shadowOffsetY = 4;

// One pass of a box blur over the rows (or, with `columns`, the columns) of an alpha image.
void boxBlur(QImage& image, int radius, bool columns)
{
    // Each line is copied into `line` first, so the running sum reads unblurred values while the
    // line is overwritten in place.
    const int lines = columns ? image.width() : image.height();
    const int length = columns ? image.height() : image.width();
    const qsizetype stride = image.bytesPerLine();
    std::vector<int> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        uchar* first = columns ? image.bits() + l : image.scanLine(l);
        const qsizetype step = columns ? stride : 1;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = first[i * step];
        // Edge pixels stand in past the ends: with radius 2 on a line a, b, c… the first window
        // sums a+a+a+b+c.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += line[size_t(std::clamp(i, 0, length - 1))];
        const int width = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            // Writes the integer average, then slides the window: it adds the value entering at
            // i+radius+1 and drops the one leaving at i-radius, both clamped to the line.
            first[i * step] = uchar(sum / width);
            sum += line[size_t(std::min(i + radius + 1, length - 1))] -
                   line[size_t(std::max(i - radius, 0))];
        }
    }
}

} // namespace

OverlayPanelView::OverlayPanelView(QWidget* parent)
    : QWidget(parent)
    , fillColor(palette().color(QPalette::Window))
    , borderColor(QColor::fromRgbF(0, 0, 0, 0.15f))
{
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
}

void OverlayPanelView::showIn(QWidget* container)
{
    // The filter moves only when the container changes. A previous container's resizes stop
    // placing the panel, and the same container never gets the filter twice.
    if (parentWidget() != container) {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(container);
        container->installEventFilter(this);
    }
    // Placing before showing covers a container that has no placement yet or whose size changed
    // since the last show.
    place();
    raise();
    show();
}

QRect OverlayPanelView::panelRect() const
{
    // A 340×120 widget gives a 300×80 panel at (20, 20).
    return rect().marginsRemoved(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
}

QRect OverlayPanelView::panelGeometry() const
{
    return panelRect().translated(pos());
}

bool OverlayPanelView::remove()
{
    // Hiding keeps the parent and the event filter, so the next showIn into the same container
    // only places, raises and shows.
    if (!isShown())
        return false;
    hide();
    return true;
}

void OverlayPanelView::place()
{
    // Without a container or a placement function, the geometry is left as it is.
    if (parentWidget() && placement)
        setGeometry(
            placement(parentWidget()->size())
                .marginsAdded(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin)));
}

bool OverlayPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // Returns false so the container still handles its own resize.
    return false;
}

QPixmap OverlayPanelView::shadow()
{
    // Made once per size: a blurred copy of the panel's shape, moved down a little.
    if (m_shadow.size() == size() * devicePixelRatioF())
        return m_shadow;
    const qreal ratio = devicePixelRatioF();
    // One byte per pixel in device pixels, which is what boxBlur works on and what the cache check
    // compares against.
    QImage alpha(size() * ratio, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(shadowOpacity)));
        // The panel's shape moved down shadowOffsetY, with the panel's 10-pixel corners, at 0.35
        // opacity before the blur spreads it.
        painter.drawRoundedRect(QRectF(panelRect()).translated(0, shadowOffsetY), 10, 10);
    }
    // Three box passes come close to a Gaussian of the shadow's radius.
    const int box = std::max(1, int(shadowRadius * ratio / 3));
    // At a ratio of 2 each pass uses a box radius of max(1, 28 / 3) = 9 device pixels.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, box, false);
        boxBlur(alpha, box, true);
    }
    m_shadow = QPixmap::fromImage(alpha);
    // With the ratio set, drawing at (0, 0) covers the widget in logical pixels.
    m_shadow.setDevicePixelRatio(ratio);
    return m_shadow;
}

void OverlayPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, shadow());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel border on whole pixels. The fill comes before the
    // border so it does not cover it.
    path.addRoundedRect(QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, fillColor);
    painter.setPen(QPen(borderColor, 1));
    painter.drawPath(path);
}

void OverlayPanelView::mousePressEvent(QMouseEvent* event)
{
    // The shadow lets clicks through to the container; the panel keeps them.
    event->setAccepted(panelRect().contains(event->position().toPoint()));
}

#include "QuendrilPad/session/OverlayPanelView.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

OverlayPanelView::OverlayPanelView(QWidget* parent)
    : QWidget(parent)
    , fillColor(palette().color(QPalette::Window))
    , borderColor(QColor::fromRgbF(0, 0, 0, 0.15f))
{
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.35f));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
}

void OverlayPanelView::showIn(QWidget* container)
{
    if (parentWidget() != container) {
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        setParent(container);
        container->installEventFilter(this);
    }
    place();
    raise();
    show();
}

bool OverlayPanelView::remove()
{
    if (!isShown())
        return false;
    hide();
    return true;
}

void OverlayPanelView::place()
{
    if (parentWidget() && placement)
        setGeometry(placement(parentWidget()->size()));
}

bool OverlayPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return false;
}

void OverlayPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, fillColor);
    painter.setPen(QPen(borderColor, 1));
    painter.drawPath(path);
}

void OverlayPanelView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

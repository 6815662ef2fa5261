#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>

// The rounded panel that floats over the editor, with a soft shadow below it. It places itself
// in its container by `placement` and follows the container's size; mouse presses on it never
// reach the editor underneath. The widget is larger than the panel by `shadowMargin` on every
// side, where it draws the shadow itself: a graphics effect would re-render the whole panel
// through a blur on every change of any child, which made each keystroke cost a frame or two.
class OverlayPanelView : public QWidget {
    Q_OBJECT

public:
    explicit OverlayPanelView(QWidget* parent = nullptr);

    QColor fillColor;
    QColor borderColor;
    // Where the panel goes in a container of the given size.
    std::function<QRect(const QSize&)> placement;

    // Adds the panel to `container` above everything else there.
    void showIn(QWidget* container);
    // Takes the panel out of sight; true when it was showing.
    bool remove();
    bool isShown() const { return parentWidget() && !isHidden(); }
    // The panel without its shadow, in the widget's own coordinates and in its container's.
    QRect panelRect() const;
    QRect panelGeometry() const;

    static constexpr int shadowMargin = 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();
    QPixmap shadow();

    QPixmap m_shadow;
};

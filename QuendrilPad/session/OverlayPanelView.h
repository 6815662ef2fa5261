#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <functional>

// The rounded panel that floats over the editor, with a soft shadow below it. It places itself
// in its container by `placement` and follows the container's size; mouse presses on it never
// reach the editor underneath.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();
};

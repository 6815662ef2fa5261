#pragma once

#include <QAbstractButton>
#include <QColor>

// The borderless button at the trailing edge of the quick note's title strip: two arrows pointing
// apart, " Open in app", then "  Ctrl+O" fainter, all in one colour.
class OpenInAppButton : public QAbstractButton {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral(" Open in app");
    static inline const QString keyHint = QStringLiteral("  Ctrl+O");

    explicit OpenInAppButton(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The width the symbol and both texts need, without the 20 pixels around them.
    int fittingWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

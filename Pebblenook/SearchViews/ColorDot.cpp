/*
 * Paints a fixed-size filled circle in one colour and repaints only when setColor receives a
 * different colour.
 */
#include "Pebblenook/SearchViews/ColorDot.hpp"

#include <QPainter>

namespace pebblenook::app {

ColorDot::ColorDot(int diameter, QColor color, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(color) {
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(QColor color) {
    // An equal colour returns early, so callers that refresh with unchanged state cause no
    // repaint.
    if (color == color_) return;
    color_ = color;
    update();
}

QSize ColorDot::sizeHint() const { return {diameter_, diameter_}; }

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(0, 0, diameter_, diameter_));
}

} // namespace pebblenook::app

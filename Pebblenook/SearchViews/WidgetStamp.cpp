#include "Pebblenook/SearchViews/WidgetStamp.hpp"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace pebblenook::app {

void prepareStamp(QWidget& widget) {
    // Shown, so its layout is active, but never on a screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
}

QSize stampSize(QWidget& widget) {
    widget.adjustSize();
    return widget.size();
}

void takeStampPalette(QWidget& widget, const QPalette& palette) {
    if (widget.palette() != palette) widget.setPalette(palette);
}

void paintStamp(QWidget& widget, QPainter& painter, const QPointF& at) {
    widget.adjustSize();
    painter.save();
    // On whole pixels: render() clips to the widget's rectangle, and at a fraction of a
    // pixel that cuts its last row, where an underscore is drawn.
    painter.translate(QPointF(std::round(at.x()), std::round(at.y())));
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

} // namespace pebblenook::app

#include "Pebblenook/SearchViews/WidgetStamp.hpp"

#include <QPainter>
#include <QWidget>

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
    painter.translate(at);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

} // namespace pebblenook::app

#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace pebblenook::app {

// The small round symbols of background work, drawn rather than taken from an icon
// theme so that they look the same on every desktop.
struct WorkSymbol {
    enum class Shape { pause, dashedCircle, checkFilled, checkOutlined, ring };

    static QColor orange();
    // `fraction` is read by the ring alone: the share of its circle that is drawn in `color`.
    static void paint(QPainter& painter, const QRectF& box, Shape shape, const QColor& color, double fraction = 0);
    static QPixmap pixmap(Shape shape, int side, const QColor& color, qreal devicePixelRatio = 1);

    WorkSymbol() = delete;
};

} // namespace pebblenook::app

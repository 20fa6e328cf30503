/*
 * Draws the round work symbols with QPainter into any box, and pixmap wraps that drawing for
 * labels. paint centres a circle on the box's shorter side and sets the stroke width from it. By
 * shape, it then draws a pause sign, dashes, a filled or outlined check, or a progress ring. The
 * painter's state is saved and restored around the drawing, so the caller's pen and brush come
 * back unchanged.
 */
#include "Pebblenook/LibraryView/WorkSymbol.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pebblenook::app {

QColor WorkSymbol::orange() { return QColor(255, 149, 0); }

void WorkSymbol::paint(QPainter& painter, const QRectF& box, Shape shape, const QColor& color, double fraction) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    // A tenth of the side, but never thinner than 1.2; a side of 14 gives 1.4.
    const qreal stroke = std::max<qreal>(1.2, side / 10);
    // The circle is inset by half a stroke so the outline stays inside the square: at side 14, a
    // 12.6-wide circle starts at 0.7.
    const QRectF circle = QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side)
                              .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const auto check = [&](const QColor& ink) {
        QPainterPath tick;
        // The tick's three points are fractions of the circle, so the check scales with any size.
        tick.moveTo(circle.left() + circle.width() * 0.28, circle.top() + circle.height() * 0.52);
        tick.lineTo(circle.left() + circle.width() * 0.44, circle.top() + circle.height() * 0.68);
        tick.lineTo(circle.left() + circle.width() * 0.72, circle.top() + circle.height() * 0.34);
        painter.setPen(QPen(ink, stroke * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    };
    switch (shape) {
    case Shape::pause: {
        painter.setPen(pen);
        painter.drawEllipse(circle);
        // The two bars are 40% of the circle's height, placed 12% of its width either side of the
        // centre.
        const qreal barHeight = circle.height() * 0.4, top = circle.center().y() - barHeight / 2;
        for (const qreal x : {circle.center().x() - circle.width() * 0.12, circle.center().x() + circle.width() * 0.12}) {
            painter.drawLine(QPointF(x, top), QPointF(x, top + barHeight));
        }
        break;
    }
    case Shape::dashedCircle:
        pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawEllipse(circle);
        break;
    case Shape::checkFilled:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Without an outline, the fill grows back by half a stroke to cover the full square.
        painter.drawEllipse(circle.adjusted(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2));
        check(Qt::white);
        break;
    case Shape::checkOutlined:
        painter.setPen(pen);
        painter.drawEllipse(circle);
        check(color);
        break;
    case Shape::ring: {
        QColor track = color;
        // The full circle is drawn faintly first, so the unfinished part of the ring still shows.
        track.setAlphaF(0.25);
        painter.setPen(QPen(track, stroke * 1.4));
        painter.drawEllipse(circle);
        painter.setPen(QPen(color, stroke * 1.4, Qt::SolidLine, Qt::FlatCap));
        // Qt arc angles are in sixteenths of a degree; starting at 90 degrees (the top) with a
        // negative span runs clockwise, so a fraction of 0.25 gives -1440, a quarter turn.
        const int span = int(-360 * 16 * std::clamp(fraction, 0.0, 1.0));
        painter.drawArc(circle, 90 * 16, span);
        break;
    }
    }
    painter.restore();
}

QPixmap WorkSymbol::pixmap(Shape shape, int side, const QColor& color, qreal devicePixelRatio) {
    // The physical size is the logical side times the ratio: side 14 at ratio 2 is 28 by 28
    // pixels, which lays out as 14.
    QPixmap image(QSize(side, side) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // Filled transparent so the corners outside the circle show what lies behind.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The box is in logical units, since the pixmap's device pixel ratio scales the painting.
    paint(painter, QRectF(0, 0, side, side), shape, color);
    return image;
}

} // namespace pebblenook::app

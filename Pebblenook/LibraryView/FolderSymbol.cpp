/*
 * Paints a folder shape in one colour. The shape is drawn into an offscreen image, recoloured
 * there, and then drawn onto the caller's painter at the given opacity.
 */
#include "Pebblenook/LibraryView/FolderSymbol.hpp"

#include <QIcon>
#include <QImage>
#include <QPainter>

namespace pebblenook::app {

void FolderSymbol::paint(QPainter& painter, const QRect& area, const QColor& colour, double opacity) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels so the tint stays sharp on high-density screens. A
    // painter without a device counts as ratio 1.
    QImage tinted(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(ratio);
    tinted.fill(Qt::transparent);
    {
        // The theme's symbol gives the shape; the drive's colour fills it.
        QPainter tint(&tinted);
        const QRect local(QPoint(), area.size());
        const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
        if (!folder.isNull()) {
            folder.paint(&tint, local);
        } else {
            tint.setPen(Qt::NoPen);
            tint.setBrush(Qt::black);
            tint.drawRoundedRect(QRectF(0, local.height() * 0.2, local.width(), local.height() * 0.7), 4, 4);
        }
        // SourceIn keeps only where something was already drawn, so the colour takes the shape's
        // outline and alpha and the rest stays transparent.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(local, colour);
    }
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(area, tinted);
    painter.restore();
}

} // namespace pebblenook::app

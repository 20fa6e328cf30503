/*
 * Paints the picture area of a result tile, clipped to a rounded rectangle over a faint fill: a
 * tinted folder symbol, an aspect-filled preview, or a dimmed kind symbol. Hover thirds reuse
 * Thumb's rule, so tiles and thumbnails scrub alike.
 */
#include "Pebblenook/SearchViews/TileThumb.hpp"

#include "Pebblenook/SearchViews/Thumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

std::optional<int> TileThumb::hoverIndex(double x, double width) { return Thumb::hoverIndexFor(x, width); }

QIcon TileThumb::folderSymbol() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    if (!themed.isNull()) return themed;
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

void TileThumb::paintTinted(QPainter& painter, const QRectF& rect, const QIcon& icon, const QColor& color) {
    // Without a paint device the ratio falls back to 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Pixels are asked for at device density: a 58-wide rect at ratio 2 asks for 116x116.
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    QPixmap shape = icon.pixmap(pixels);
    if (shape.isNull()) return;
    QPainter tint(&shape);
    // SourceIn keeps the icon's alpha and replaces its colours, so the shape comes out in the
    // single tint colour.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(shape.rect(), color);
    tint.end();
    // Dividing by the ratio draws the pixmap at its logical size, centred in the rect, even when
    // the icon returned fewer pixels than asked for.
    const QSizeF drawn = QSizeF(shape.size()) / ratio;
    painter.drawPixmap(QRectF(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), shape,
                       QRectF(shape.rect()));
}

void TileThumb::paint(QPainter& painter, const QRectF& area, const QImage& picture, FileKind kind, bool isFolder,
                      const QColor& tint, const QWidget& styleSource) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(area, cornerRadius, cornerRadius);
    painter.setClipPath(rounded);
    painter.fillRect(area, ViewStyle::faintFill(styleSource.palette()));
    if (isFolder) {
        QColor folder = tint;
        // The alpha multiplies, so a fully opaque tint ends at 0.85.
        folder.setAlphaF(float(folder.alphaF() * folderOpacity));
        const QRectF symbol(area.center() - QPointF(folderSymbolSide / 2.0, folderSymbolSide / 2.0),
                            QSizeF(folderSymbolSide, folderSymbolSide));
        paintTinted(painter, symbol, folderSymbol(), folder);
    } else if (!picture.isNull()) {
        // Aspect fill: the picture covers the area and is cropped, never letterboxed.
        const QSizeF source = picture.size();
        // A 400x400 picture in a 160x100 area: scale = max(0.4, 0.25) = 0.4, seen = 400x250, crop
        // (0, 75, 400, 250), trimming top and bottom.
        const double scale = std::max(area.width() / source.width(), area.height() / source.height());
        const QSizeF seen(area.width() / scale, area.height() / scale);
        const QRectF crop((source.width() - seen.width()) / 2, (source.height() - seen.height()) / 2, seen.width(),
                          seen.height());
        painter.drawImage(area, picture, crop);
    } else {
        const QRectF symbol(area.center() - QPointF(kindSymbolSide / 2.0, kindSymbolSide / 2.0),
                            QSizeF(kindSymbolSide, kindSymbolSide));
        // The opacity is undone by the restore below.
        painter.setOpacity(0.55);
        ViewStyle::kindSymbol(kind).paint(&painter, symbol.toRect());
    }
    painter.restore();
}

} // namespace pebblenook::app

/*
 * Paints one grid tile for a file or folder: a rounded background, a square picture area, a name
 * of up to nameLines centred lines, and a size-and-duration line. heightFor and pictureRect use
 * the same padding, picture height and spacing constants as paint, so the tile's measured layout
 * and its painted parts line up. The selected flag, fixed at construction, picks the fill colour
 * and whether the border shows.
 */
#include "Pebblenook/LibraryView/FileTile.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/LibraryView/FolderSymbol.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace pebblenook::app {

FileTile::FileTile(const FileRecord& file, const Drive& drive, bool selected)
    : file_(file), drive_(drive), selected_(selected) {}

std::optional<std::filesystem::path> FileTile::pictureURL(const CatalogPaths& paths) const {
    // Folders, and files whose passThumb is anything but 1, have no picture path.
    if (file_.isDir || file_.passThumb != 1) return std::nullopt;
    return paths.thumbURL(file_.driveId, file_.id);
}

QString FileTile::detailLine() const {
    if (file_.isDir) return {};
    // A file whose size is still pending says so instead of giving a byte count. A duration, when
    // present, follows after the separator.
    QString line = file_.sizePending() ? QStringLiteral("Size pending") : ByteCountText::file(file_.size);
    if (file_.duration) line += QString::fromUtf8(separator) + fmtDuration(*file_.duration);
    return line;
}

// Lays out the name at width, wrapping at word boundaries or anywhere, and keeps at most nameLines
// trimmed lines. end tracks the first character that was not laid out.
QString FileTile::nameText(const QFont& font, int width) const {
    const QString name = ViewTexts::fileName(file_.name);
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    for (int i = 0; i < nameLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // If text remains, the last kept line takes in the rest and is elided to width, so a long name
    // ends in an ellipsis instead of stopping short.
    if (end < name.size() && !lines.isEmpty()) {
        // The rest does not fit: the second line ends in an ellipsis.
        const QFontMetrics metrics(font);
        lines.back() = metrics.elidedText(lines.back() + name.mid(end), Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

int FileTile::heightFor(const QFont& font) {
    const QFontMetrics caption(ViewStyle::captionFont(font));
    const QFontMetrics caption2(ViewStyle::caption2Font(font));
    return padding + pictureHeight + spacing + nameLines * caption.lineSpacing() + spacing + caption2.lineSpacing() +
           padding;
}

QRect FileTile::pictureRect(const QRect& rect) {
    const QRect area(rect.left() + padding, rect.top() + padding, rect.width() - 2 * padding, pictureHeight);
    const int side = std::min(area.width(), area.height());
    // QRect::center() rounds down on even widths, and the +1 evens out the gaps. For an area at x
    // 8 that is 104 wide with a side of 80, the centre is 59 and the square spans 20 to 99,
    // leaving 12 pixels on each side.
    return {area.center().x() - side / 2 + 1, area.top(), side, side};
}

void FileTile::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
                     const QImage& picture, std::size_t frames, std::optional<int> hoverFrame) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the border width, so the stroke drawn on this shape stays inside rect.
    const QRectF shape = QRectF(rect).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QColor fill = selected_ ? palette.color(QPalette::Highlight) : ViewStyle::faintFill(palette);
    // The fill keeps the palette colour's own alpha, scaled by the selected or resting opacity.
    fill.setAlphaF(float(fill.alphaF() * (selected_ ? selectedFillOpacity : restingFillOpacity)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);

    const QRect inner = rect.adjusted(padding, padding, -padding, -padding);
    const QRect square = pictureRect(rect);
    paintPicture(painter, square, palette, picture);
    // Only video files that have frames get a scrub bar; hoverFrame is passed on unchanged.
    if (!file_.isDir && file_.kind == FileKind::video && frames > 0) Thumb::drawScrubBar(painter, square, hoverFrame);

    const QFont caption = ViewStyle::captionFont(font);
    const QFontMetrics captionMetrics(caption);
    const int nameTop = inner.top() + pictureHeight + spacing;
    painter.setFont(caption);
    painter.setPen(ViewStyle::primaryColor(palette));
    const QRect nameArea(inner.left(), nameTop, inner.width(), nameLines * captionMetrics.lineSpacing());
    painter.drawText(nameArea, Qt::AlignHCenter | Qt::AlignTop, nameText(caption, inner.width()));

    if (const QString detail = detailLine(); !detail.isEmpty()) {
        const QFont caption2 = ViewStyle::caption2Font(font);
        const QFontMetrics metrics(caption2);
        painter.setFont(caption2);
        painter.setPen(ViewStyle::secondaryColor(palette));
        // bottom() is top + height - 1, so the +1 starts the detail line just after the name area,
        // and spacing is added after that.
        const QRect detailArea(inner.left(), nameArea.bottom() + 1 + spacing, inner.width(), metrics.lineSpacing());
        painter.drawText(detailArea, Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(detail, Qt::ElideRight, inner.width()));
    }

    // The border keeps its place when not selected, so selecting never changes the size.
    QColor border = palette.color(QPalette::Highlight);
    border.setAlphaF(selected_ ? float(borderOpacity) : 0.0f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, borderWidth));
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    painter.restore();
}

void FileTile::paintPicture(QPainter& painter, const QRect& square, const QPalette& palette, const QImage& picture) const {
    if (file_.isDir) {
        const QRect symbol(square.center().x() - folderSymbolSize / 2, square.center().y() - folderSymbolSize / 2,
                           folderSymbolSize, folderSymbolSize);
        // A folder shows a symbol in its drive's colour, centred in the picture square, in place
        // of a picture.
        FolderSymbol::paint(painter, symbol, viewColor(drive_), folderOpacity);
        return;
    }
    const int side = square.width();
    // With no picture, a faint rounded square holds the file kind's icon at half the square's
    // side.
    if (picture.isNull()) {
        const QColor faint = ViewStyle::faintFill(palette);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint);
        painter.drawRoundedRect(square, pictureRadius, pictureRadius);
        const int iconSide = side / 2;
        ViewStyle::kindSymbol(file_.kind)
            .paint(&painter, QRect(square.center().x() - iconSide / 2, square.center().y() - iconSide / 2, iconSide, iconSide));
        return;
    }
    // Filled and cropped like the result tiles' pictures, never letterboxed.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(square), pictureRadius, pictureRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Thumb::fillCrop gives the source rectangle drawn into the square, and the rounded clip path
    // trims its corners.
    painter.drawImage(QRectF(square), picture, Thumb::fillCrop(picture));
    painter.restore();
}

} // namespace pebblenook::app

/*
 * Paints search hits as grid tiles. `setTileWidth` sets the width, and `geometry` stacks picture,
 * name, folder, reason lines, media lines and a chip-and-mark row from an origin. `fitCells`
 * measures every hit and gives all cells the tallest height, and `sizeHint` returns that shared
 * `cellSize_`. `paintTile` draws the rounded background, picture, badges, text and stamps, and
 * `helpEvent` reuses `geometry` for tooltips. `setTileWidth` then `fitCells` must run before the
 * view asks for sizes.
 */
#include "Pebblenook/SearchViews/ResultTile.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SearchViews/ElidedText.hpp"
#include "Pebblenook/SearchViews/ResultPictures.hpp"
#include "Pebblenook/SearchViews/ResultRowText.hpp"
#include "Pebblenook/SearchViews/ResultsModel.hpp"
#include "Pebblenook/SearchViews/TileThumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

ResultTile::ResultTile(AppModel& model, ResultPictures& pictures, QWidget& view)
    : QStyledItemDelegate(&view), model_(model), pictures_(pictures), view_(view) {
    chip_->setFont(view.font());
    mark_->setFont(view.font());
}

QString ResultTile::help(const SearchResult& hit) {
    QString text = QString::fromStdString(hit.drive.name);
    const std::string parent = hit.file.parentPath();
    // The drive name, followed by " › " and the parent folder when the file is not at the drive's
    // top.
    if (!parent.empty()) text += QStringLiteral(" › ") + QString::fromStdString(parent);
    return text;
}

QString ResultTile::mediaHelp(const std::string& line) {
    return QStringLiteral("Camera and format, read from the file: ") + QString::fromStdString(line);
}

QString ResultTile::sceneSymbol(const SearchResult& hit) {
    // Reasons starting with "said" get the waveform symbol; `paintBadges` maps that to the audio
    // kind symbol.
    return hit.why.starts_with("said") ? QStringLiteral("waveform") : QStringLiteral("film");
}

std::optional<std::filesystem::path> ResultTile::pictureURL(const SearchResult& hit) const {
    // Folders have no url, so ResultPictures returns a null image and TileThumb draws the folder.
    if (hit.file.isDir) return std::nullopt;
    return model_.thumbnail(hit);
}

std::vector<std::filesystem::path> ResultTile::frames(const SearchResult& hit) const {
    // Scene hits get no scrub frames.
    if (hit.sceneTime) return {};
    return model_.frames(hit.file);
}

// The width is kept at least 2 × inset + 1, so the inner width never drops below 1.
void ResultTile::setTileWidth(double width) { tileWidth_ = std::max(width, 2 * inset + 1); }

QFont ResultTile::nameFont() const {
    QFont font = view_.font();
    font.setPointSizeF(font.pointSizeF() * 0.95);
    font.setWeight(QFont::Medium);
    return font;
}

int ResultTile::pictureSide() const {
    // Rounded up to steps, so a window being resized does not read every picture again.
    const double pixels = (tileWidth_ - 2 * inset) * view_.devicePixelRatioF();
    constexpr int step = 64;
    // For example, 180 device pixels gives ceil(180 / 64) × 64 = 192; any size from 129 to 192
    // requests the same 192.
    return int(std::ceil(pixels / step)) * step;
}

ResultTile::Geometry ResultTile::geometry(const SearchResult& hit, const QPointF& origin) {
    Geometry g;
    const double inner = tileWidth_ - 2 * inset;
    double y = origin.y() + inset;
    const double x = origin.x() + inset;
    // The picture spans the inner width, with its height taken from TileThumb's aspect ratio.
    g.picture = QRectF(x, y, inner, inner / TileThumb::aspectRatio);
    y = g.picture.bottom() + spacing;
    const double nameHeight = QFontMetricsF(nameFont()).height();
    g.name = QRectF(x, y, inner, nameHeight);
    y = g.name.bottom() + spacing;
    if (const std::string parent = hit.file.parentPath(); !parent.empty()) {
        const QFont font = ViewStyle::caption2Font(view_.font());
        g.folderText = QFontMetricsF(font).elidedText(QString::fromStdString(parent), Qt::ElideMiddle, inner);
        // The folder line exists only with a parent path, and sits half a spacing higher to stay
        // close to the name.
        g.folder = QRectF(x, y - spacing / 2, inner, QFontMetricsF(font).height());
        y = g.folder.bottom() + spacing;
    }
    if (const auto reason = ResultRowText::reason(hit)) {
        const QFont font = ViewStyle::captionFont(view_.font());
        // The reason wraps to at most `reasonLines` lines, and its rect is as tall as the lines
        // actually produced.
        g.whyLines = ElidedText::lines(*reason, font, inner, reasonLines);
        g.why = QRectF(x, y, inner, QFontMetricsF(font).lineSpacing() * double(g.whyLines.size()));
        y = g.why.bottom() + spacing;
    }
    if (hit.mediaLine) {
        const QFont font = ViewStyle::caption2Font(view_.font());
        g.mediaLines = ElidedText::lines(QString::fromStdString(*hit.mediaLine), font, inner, mediaLines);
        g.media = QRectF(x, y, inner, QFontMetricsF(font).lineSpacing() * double(g.mediaLines.size()));
        y = g.media.bottom() + spacing;
    }
    mark_->setDrive(hit.drive);
    const QSize markSize = mark_.size();
    chip_->setDrive(hit.drive);
    // A long drive name is cut inside the tile; it would otherwise run over the next tiles.
    chip_->setMaximumWidth(std::max(0, int(std::floor(inner - spacing - markSize.width()))));
    const QSize chipSize = chip_.size();
    // The row is as tall as the taller stamp, and both stamps are centred on it.
    const double chipsHeight = std::max(chipSize.height(), markSize.height());
    g.chips = QRectF(x, y, inner, chipsHeight);
    g.chip = QRectF(QPointF(x, g.chips.center().y() - chipSize.height() / 2.0), QSizeF(chipSize));
    g.mark = QRectF(QPointF(g.chip.right() + spacing, g.chips.center().y() - markSize.height() / 2.0), QSizeF(markSize));
    // The tile runs from the origin to one inset below the chip row.
    g.tile = QRectF(origin, QPointF(origin.x() + tileWidth_, g.chips.bottom() + inset));
    return g;
}

void ResultTile::fitCells(const std::vector<SearchResult>& hits, QSizeF spacing) {
    double tallest = 0;
    // Hits are measured at the origin, and the tallest decides every cell, so the grid rows line
    // up.
    for (const SearchResult& hit : hits) tallest = std::max(tallest, geometry(hit, {}).tile.height());
    // With no hits, a default hit is measured so the cell size stays usable.
    if (hits.empty()) tallest = geometry(SearchResult({}, {}, 0, {}), {}).tile.height();
    // Cell size is the tile plus the view's spacing, rounded up to whole pixels.
    cellSize_ = QSize(int(std::ceil(tileWidth_ + spacing.width())), int(std::ceil(tallest + spacing.height())));
}

// The same size for every index, as computed by the last `fitCells`.
QSize ResultTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return cellSize_; }

void ResultTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* results = qobject_cast<const ResultsModel*>(index.model());
    if (!results || index.row() >= results->rowCount()) return;
    // Drawing moves the stamps and reads pictures; neither changes what the tile is.
    auto& self = const_cast<ResultTile&>(*this);
    self.paintTile(*painter, results->result(index.row()), option.rect,
                   option.state.testFlag(QStyle::State_Selected));
}

void ResultTile::paintTile(QPainter& painter, const SearchResult& hit, const QRectF& cell, bool selected) {
    const Geometry g = geometry(hit, cell.topLeft());
    const QPalette& palette = view_.palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Selection changes colours only, never the layout.
    QPainterPath shape;
    shape.addRoundedRect(g.tile, cornerRadius, cornerRadius);
    QColor fill = selected ? palette.color(QPalette::Highlight) : ViewStyle::faintFill(palette);
    // The fill's own alpha is scaled by the selected or resting factor.
    fill.setAlphaF(fill.alphaF() * float(selected ? selectedFill : restingFill));
    painter.fillPath(shape, fill);
    if (selected) {
        QColor border = palette.color(QPalette::Highlight);
        border.setAlphaF(float(borderOpacity));
        QPainterPath inner;
        // The border rect is inset by half the pen width so the stroke stays inside the tile's
        // outline.
        const double half = borderWidth / 2;
        inner.addRoundedRect(g.tile.adjusted(half, half, -half, -half), cornerRadius - half, cornerRadius - half);
        painter.strokePath(inner, QPen(border, borderWidth));
    }

    const auto url = pictureURL(hit);
    QImage picture = pictures_.hoveredFrame(hit.id());
    // The side is rounded to 64 px steps, so small width changes reuse the same picture.
    if (picture.isNull()) picture = pictures_.picture(hit.id(), url, pictureSide());
    TileThumb::paint(painter, g.picture, picture, hit.file.kind, hit.file.isDir, viewColor(hit.drive), view_);
    paintBadges(painter, hit, g.picture);

    const QColor primary = ViewStyle::primaryColor(palette);
    const QColor secondary = ViewStyle::secondaryColor(palette);
    painter.setFont(nameFont());
    painter.setPen(primary);
    // Eliding in the middle keeps both the start and the end of the name.
    const QString name = QFontMetricsF(nameFont()).elidedText(ViewTexts::fileName(hit.file.name), Qt::ElideMiddle,
                                                             g.name.width());
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!g.folderText.isEmpty()) {
        painter.setFont(ViewStyle::caption2Font(view_.font()));
        painter.setPen(secondary);
        painter.drawText(g.folder, Qt::AlignLeft | Qt::AlignVCenter, g.folderText);
    }

    // Each line gets its own rect one line spacing tall; an empty list draws nothing.
    auto drawLines = [&](const QStringList& lines, const QRectF& rect, const QFont& font) {
        painter.setFont(font);
        painter.setPen(secondary);
        const double step = QFontMetricsF(font).lineSpacing();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            painter.drawText(QRectF(rect.left(), rect.top() + double(i) * step, rect.width(), step),
                             Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
    };
    drawLines(g.whyLines, g.why, ViewStyle::captionFont(view_.font()));
    drawLines(g.mediaLines, g.media, ViewStyle::caption2Font(view_.font()));

    // The stamps still hold the drive and chip width set by `geometry` at the top of this method,
    // so that call must come first.
    chip_.takePalette(palette);
    mark_.takePalette(palette);
    chip_.paint(painter, g.chip.topLeft());
    mark_.paint(painter, g.mark.topLeft());
    painter.restore();
}

void ResultTile::paintBadges(QPainter& painter, const SearchResult& hit, const QRectF& picture) const {
    const QFont base = ViewStyle::caption2Font(view_.font());
    if (hit.sceneTime) {
        QFont font = base;
        font.setWeight(QFont::DemiBold);
        const QString text = QString::fromStdString(SceneWorker::timecode(*hit.sceneTime));
        const QFontMetricsF metrics(font);
        const double iconSide = metrics.height();
        // The pill is 6 padding + icon + 3 + text + 6 wide and text + 6 tall, with the icon a
        // square of the font height.
        const QRectF badge(picture.topLeft() + QPointF(badgeOffset, badgeOffset),
                           QSizeF(6 + iconSide + 3 + metrics.horizontalAdvance(text) + 6, metrics.height() + 6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(view_.palette().color(QPalette::Highlight));
        painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        const QRectF icon(badge.left() + 6, badge.top() + 3, iconSide, iconSide);
        const QIcon symbol = ViewStyle::kindSymbol(sceneSymbol(hit) == QLatin1String("waveform") ? FileKind::audio
                                                                                                   : FileKind::video);
        TileThumb::paintTinted(painter, icon, symbol, Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(icon.right() + 3, badge.top(), badge.right() - icon.right() - 3, badge.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (hit.file.duration && *hit.file.duration > 0) {
        // Digits of one width, so the badge does not jitter from clip to clip.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(base.pointSizeF());
        const QString text = fmtDuration(*hit.file.duration);
        const QFontMetricsF metrics(font);
        // The badge is the text plus 10 px wide and 4 px tall, placed at the picture's bottom
        // right with `badgeOffset` from both edges.
        const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
        const QRectF badge(picture.bottomRight() - QPointF(badgeOffset + size.width(), badgeOffset + size.height()),
                           size);
        painter.setPen(Qt::NoPen);
        // Alpha 153 of 255 is 60% black behind the white text.
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawRoundedRect(badge, 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
}

bool ResultTile::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                           const QModelIndex& index) {
    const auto* results = qobject_cast<const ResultsModel*>(index.model());
    if (!event || !view || !results || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const SearchResult& hit = results->result(index.row());
    const Geometry g = geometry(hit, option.rect.topLeft());
    // Points in the spacing between tiles hide the tooltip rather than showing one.
    if (!g.tile.contains(event->pos())) {
        QToolTip::hideText();
        return true;
    }
    // Over the media lines the tooltip gives the full media line; anywhere else on the tile it
    // gives the drive and folder.
    const QString text = hit.mediaLine && g.media.contains(event->pos()) ? mediaHelp(*hit.mediaLine) : help(hit);
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

} // namespace pebblenook::app

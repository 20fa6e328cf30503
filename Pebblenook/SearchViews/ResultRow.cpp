/*
 * Paints search hits as list rows for a ResultsModel. `geometry` is the single layout used by
 * `sizeHint`, `paint` and `helpEvent`, so the tooltip areas line up with what is drawn. Pictures
 * come from ResultPictures, with the hovered scrub frame taking priority over the thumbnail, and
 * the words come from ResultRowText. The drive chip and plugged-in mark are WidgetStamp members
 * that `geometry` and `paintRow` set up again for each hit. That per-hit setup is why the const
 * overrides cast away const.
 */
#include "Pebblenook/SearchViews/ResultRow.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SearchViews/ResultPictures.hpp"
#include "Pebblenook/SearchViews/ResultRowText.hpp"
#include "Pebblenook/SearchViews/ResultsModel.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"
#include "Pebblenook/SearchViews/TileThumb.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

// Window text at 35% alpha, used for the reason line. It follows selection because `paintRow`
// swaps WindowText before calling this.
QColor tertiary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.35f);
    return color;
}

} // namespace

ResultRow::ResultRow(AppModel& model, ResultPictures& pictures, QWidget& view, bool showChip)
    : QStyledItemDelegate(&view), model_(model), pictures_(pictures), view_(view), showChip_(showChip) {
    // The stamps measure with the view's font, so their sizes match the text beside them.
    chip_->setFont(view.font());
    mark_->setFont(view.font());
}

QString ResultRow::detail(const SearchResult& hit, const QFont& font, double width) {
    // The first piece is the location; the remaining pieces are joined with spaces and never cut.
    QStringList pieces = ResultRowText::detailPieces(hit);
    QString where = pieces.takeFirst();
    const QString tail = pieces.join(QLatin1Char(' '));
    if (width > 0) {
        const QFontMetricsF metrics(font);
        // The room left for the location is the width minus the tail and its leading space. For
        // example, width 300 with a 120 px tail leaves 180 px for the location; a negative result
        // is clamped to 0.
        const double room = width - metrics.horizontalAdvance(QLatin1Char(' ') + tail);
        where = metrics.elidedText(where, Qt::ElideMiddle, std::max(room, 0.0));
    }
    return where + QLatin1Char(' ') + tail;
}

ResultRow::Geometry ResultRow::geometry(const SearchResult& hit, const QRectF& cell) {
    Geometry g;
    const QFont body = view_.font();
    const QFont caption = ViewStyle::captionFont(body);
    const QFont caption2 = ViewStyle::caption2Font(body);
    // The text block is a name line and a caption line, each extra line adding lineGap plus a
    // caption2 height.
    double textHeight = QFontMetricsF(body).height() + lineGap + QFontMetricsF(caption).height();
    const bool hasWhy = ResultRowText::reason(hit).has_value();
    if (hasWhy) textHeight += lineGap + QFontMetricsF(caption2).height();
    if (hit.mediaLine) textHeight += lineGap + QFontMetricsF(caption2).height();
    // Row height is the taller of picture and text plus 2 × (2 + 4) = 12 px. For example, 40 px of
    // text gives max(44, 40) + 12 = 56.
    g.height = std::max(pictureSide, textHeight) + 2 * (rowPadding + cellPadding);

    // The offset is always (height − content) / 2 = 6 px below the cell top, whatever height the
    // cell has.
    const double top = cell.top() + (g.height - std::max(pictureSide, textHeight)) / 2;
    const double middle = top + std::max(pictureSide, textHeight) / 2;
    g.picture = QRectF(cell.left() + sideInset, middle - pictureSide / 2, pictureSide, pictureSide);

    // The right side is laid out from the right edge inward: the chip when shown, then the mark 8
    // px to its left.
    double right = cell.right() - sideInset;
    if (showChip_) {
        // The drive is set before `size()` because the stamp's size depends on it.
        chip_->setDrive(hit.drive);
        const QSize size = chip_.size();
        g.chip = QRectF(right - size.width(), middle - size.height() / 2.0, size.width(), size.height());
        right = g.chip.left() - 8;
    }
    mark_->setDrive(hit.drive);
    const QSize markSize = mark_.size();
    g.mark = QRectF(right - markSize.width(), middle - markSize.height() / 2.0, markSize.width(), markSize.height());

    const double x = g.picture.right() + gap;
    // Text runs from 12 px after the picture to 12 px before the mark, and is clamped to zero
    // width in narrow cells.
    const double width = std::max(g.mark.left() - gap - x, 0.0);
    double y = middle - textHeight / 2;
    g.name = QRectF(x, y, width, QFontMetricsF(body).height());
    y = g.name.bottom() + lineGap;
    g.detail = QRectF(x, y, width, QFontMetricsF(caption).height());
    y = g.detail.bottom() + lineGap;
    if (hasWhy) {
        g.why = QRectF(x, y, width, QFontMetricsF(caption2).height());
        y = g.why.bottom() + lineGap;
    }
    // The media line follows the reason line when there is one, otherwise the detail line.
    if (hit.mediaLine) g.media = QRectF(x, y, width, QFontMetricsF(caption2).height());
    return g;
}

QSize ResultRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* results = qobject_cast<const ResultsModel*>(index.model());
    // Indexes beyond the model's rows get an empty size.
    if (!results || index.row() >= results->rowCount()) return {};
    auto& self = const_cast<ResultRow&>(*this);
    // Only the cell width feeds the layout; the height is rounded up to whole pixels.
    const Geometry g = self.geometry(results->result(index.row()), QRectF(0, 0, option.rect.width(), 0));
    return {option.rect.width(), int(std::ceil(g.height))};
}

void ResultRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* results = qobject_cast<const ResultsModel*>(index.model());
    if (!results || index.row() >= results->rowCount()) return;
    // Drawing moves the stamps and reads pictures; neither changes what the row is.
    const_cast<ResultRow&>(*this).paintRow(*painter, results->result(index.row()), option);
}

void ResultRow::paintRow(QPainter& painter, const SearchResult& hit, const QStyleOptionViewItem& option) {
    // The style's own selection and hover background, without its text.
    QStyleOptionViewItem background = option;
    // Text, icon and display flag are stripped so the style paints only the selection and hover
    // panel.
    background.text.clear();
    background.icon = {};
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    // Falls back to the application style when the option carries no widget.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, &painter, option.widget);

    const Geometry g = geometry(hit, option.rect);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QPalette palette = view_.palette();
    // Swapping WindowText for HighlightedText makes the colours taken from `palette` below follow
    // the selection.
    if (selected) palette.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
    painter.save();
    // Folders get the drive-tinted folder symbol, inset 5 px, and no picture is loaded.
    if (hit.file.isDir) {
        QColor folder = viewColor(hit.drive);
        folder.setAlphaF(float(TileThumb::folderOpacity));
        TileThumb::paintTinted(painter, g.picture.adjusted(5, 5, -5, -5), TileThumb::folderSymbol(), folder);
    } else {
        const auto frames = model_.frames(hit.file);
        QImage picture = pictures_.hoveredFrame(hit.id());
        // The picture is requested in device pixels, so at ratio 2 the 44 px side becomes 88.
        const int side = int(std::ceil(pictureSide * view_.devicePixelRatioF()));
        if (picture.isNull()) picture = pictures_.picture(hit.id(), model_.thumbnail(hit), side);
        // The scrub bar shows only for videos that have frames.
        const bool scrubBar = hit.file.kind == FileKind::video && !frames.empty();
        Thumb::draw(painter, g.picture, &picture, hit.file.kind, scrubBar, pictures_.hoverIndex(hit.id()), view_);
    }

    const QFont body = view_.font();
    painter.setFont(body);
    painter.setPen(ViewStyle::primaryColor(palette));
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(ViewTexts::fileName(hit.file.name), Qt::ElideRight,
                                                    g.name.width()));
    const QFont caption = ViewStyle::captionFont(body);
    painter.setFont(caption);
    painter.setPen(ViewStyle::secondaryColor(palette));
    painter.drawText(g.detail, Qt::AlignLeft | Qt::AlignVCenter, detail(hit, caption, g.detail.width()));

    const QFont caption2 = ViewStyle::caption2Font(body);
    const QFontMetricsF small(caption2);
    painter.setFont(caption2);
    if (const auto reason = ResultRowText::reason(hit)) {
        painter.setPen(tertiary(palette));
        painter.drawText(g.why, Qt::AlignLeft | Qt::AlignVCenter,
                         small.elidedText(*reason, Qt::ElideRight, g.why.width()));
    }
    if (hit.mediaLine) {
        const double iconSide = g.media.height();
        // Every kind other than image uses the video symbol.
        const FileKind symbol = hit.file.kind == FileKind::image ? FileKind::image : FileKind::video;
        TileThumb::paintTinted(painter, QRectF(g.media.topLeft(), QSizeF(iconSide, iconSide)),
                               ViewStyle::kindSymbol(symbol), ViewStyle::secondaryColor(palette));
        painter.setPen(ViewStyle::secondaryColor(palette));
        const QRectF text = g.media.adjusted(iconSide + 4, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         small.elidedText(QString::fromStdString(*hit.mediaLine), Qt::ElideRight, text.width()));
    }

    // The stamps take the view's own palette and the hit's drive again, since `geometry` may have
    // measured another hit since.
    mark_.takePalette(view_.palette());
    mark_->setDrive(hit.drive);
    mark_.paint(painter, g.mark.topLeft());
    if (showChip_) {
        chip_.takePalette(view_.palette());
        chip_->setDrive(hit.drive);
        chip_.paint(painter, g.chip.topLeft());
    }
    painter.restore();
}

bool ResultRow::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                          const QModelIndex& index) {
    const auto* results = qobject_cast<const ResultsModel*>(index.model());
    // Anything but a tooltip goes to the base delegate.
    if (!event || !view || !results || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const SearchResult& hit = results->result(index.row());
    const Geometry g = geometry(hit, option.rect);
    QString text;
    if (hit.mediaLine && g.media.contains(event->pos())) text = QString::fromLatin1(ResultRowText::mediaHelp);
    // Checked after the media line, so the mark's text wins where both match.
    if (g.mark.contains(event->pos())) text = ViewTexts::availabilityHelp(hit.drive);
    // Outside both areas any tooltip is hidden, and the event still counts as handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(event->globalPos(), text, view);
    }
    return true;
}

} // namespace pebblenook::app

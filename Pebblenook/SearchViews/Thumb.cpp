/*
 * Shows one file as a fixed square: the preview fetched through a ThumbCache at the screen's pixel
 * density, or the kind symbol while none is loaded. Loading starts when the widget is shown, or
 * when its url or size changes while it is visible. A cache hit is used at once; a miss keeps a
 * Ticket whose completion stores the picture and repaints. For a video with exactly frameCount
 * frame paths, pointer movement picks a third of the width, fetches that frame into its slot on
 * demand, and painting prefers it over the main picture.
 */
#include "Pebblenook/SearchViews/Thumb.hpp"

#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

// Delegates to the application's shared cache.
Thumb::Thumb(int size, QWidget* parent) : Thumb(size, ThumbCache::shared(), parent) {}

Thumb::Thumb(int size, ThumbCache& cache, QWidget* parent) : QWidget(parent), cache_(cache), size_(size) {
    setFixedSize(size_, size_);
    // Mouse tracking delivers move events without a pressed button, which hover scrubbing needs.
    setMouseTracking(true);
}

QSize Thumb::sizeHint() const { return {size_, size_}; }

void Thumb::setUrl(std::optional<std::filesystem::path> url) {
    if (url == url_) return;
    url_ = std::move(url);
    // Dropping the old ticket keeps a late result for the previous url from running its completion
    // over the new picture.
    mainTicket_.reset();
    image_ = QImage();
    update();
    // A hidden widget defers to showEvent, so cells that are not shown read nothing.
    if (isVisible()) loadMain();
}

void Thumb::setKind(FileKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // A kind that no longer scrubs must not keep a hover index pointing into the frame slots.
    if (!scrubs()) hoverIndex_.reset();
    update();
}

void Thumb::setThumbSize(int size) {
    if (size == size_) return;
    size_ = size;
    setFixedSize(size_, size_);
    // The picture stays until one of the new size arrives.
    if (isVisible()) loadMain();
}

void Thumb::setFrames(std::vector<std::filesystem::path> frames) {
    if (frames == frames_) return;
    frames_ = std::move(frames);
    frameImages_ = {};
    // Fresh tickets drop completions for the old list, so a late frame cannot land in a slot of
    // the new one.
    frameTickets_ = {};
    hoverIndex_.reset();
    update();
}

// The bar shows for any non-empty list, but scrubs() needs exactly frameCount frames, so a video
// with one or two frames shows a bar that never lights.
bool Thumb::showsScrubBar() const { return kind_ == FileKind::video && !frames_.empty(); }

bool Thumb::scrubs() const { return kind_ == FileKind::video && frames_.size() == std::size_t(frameCount); }

std::optional<int> Thumb::hoverIndexFor(double x, double size) {
    // `!(size > 0)` also rejects a NaN size, so NaN, infinite, zero or negative sizes and a NaN x
    // all give no index.
    if (!(size > 0) || !std::isfinite(size) || std::isnan(x)) return std::nullopt;
    // Clamped before truncating, so far-off positions cannot overflow the integer.
    const double third = std::clamp(x / size * frameCount, 0.0, double(frameCount - 1));
    // With size 90: x 50 gives 50/90*3 = 1.67, truncated to 1; x -10 clamps to 0; x 200 clamps to
    // 2.
    return int(third);
}

// Rounded up: a 50-point thumb at ratio 1.25 asks for 63 pixels.
int Thumb::pixelSide() const { return int(std::ceil(size_ * devicePixelRatioF())); }

void Thumb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadMain();
}

void Thumb::loadMain() {
    if (!url_) return;
    // A hit also drops any pending ticket, so an older load still in flight cannot replace this
    // picture.
    if (QImage hit = cache_.find(*url_, pixelSide()); !hit.isNull()) {
        mainTicket_.reset();
        image_ = std::move(hit);
        update();
        return;
    }
    // Replacing mainTicket_ drops the earlier request; the completion runs only while this
    // widget's ticket lives, so `this` stays valid inside it.
    mainTicket_ = cache_.load(*url_, pixelSide(), [this](const QImage& image) {
        image_ = image;
        update();
    });
}

void Thumb::mouseMoveEvent(QMouseEvent* event) {
    hover(event->position().x());
    QWidget::mouseMoveEvent(event);
}

void Thumb::leaveEvent(QEvent* event) {
    // Repaints only when a frame was being shown.
    if (hoverIndex_) {
        hoverIndex_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void Thumb::hover(double x) {
    if (!scrubs()) return;
    const auto index = hoverIndexFor(x, size_);
    // The same third as before needs neither a repaint nor a fetch.
    if (!index || index == hoverIndex_) return;
    hoverIndex_ = index;
    update();
    // The clamp in hoverIndexFor keeps slot within 0..frameCount-1, and scrubs() guarantees
    // frames_ has that many entries.
    const auto slot = std::size_t(*index);
    if (!frameImages_[slot].isNull()) return;
    if (QImage hit = cache_.find(frames_[slot], pixelSide()); !hit.isNull()) {
        // No second update: the one above paints after this slot is filled.
        frameImages_[slot] = std::move(hit);
        return;
    }
    // A frame that fails leaves its slot empty, so the next entry into its third tries again.
    frameTickets_[slot] = cache_.load(frames_[slot], pixelSide(), [this, slot](const QImage& image) {
        frameImages_[slot] = image;
        update();
    });
}

void Thumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage* picture = nullptr;
    // A hovered frame not yet loaded falls back to the main picture, then to the symbol.
    if (hoverIndex_ && !frameImages_[std::size_t(*hoverIndex_)].isNull()) {
        picture = &frameImages_[std::size_t(*hoverIndex_)];
    } else if (!image_.isNull()) {
        picture = &image_;
    }
    draw(painter, QRectF(0, 0, size_, size_), picture, kind_, showsScrubBar(), hoverIndex_, *this);
}

void Thumb::draw(QPainter& painter, const QRectF& square, const QImage* picture, FileKind kind, bool scrubBar,
                 std::optional<int> hoverIndex, const QWidget& styleSource) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(square, cornerRadius, cornerRadius);
    painter.fillPath(rounded, ViewStyle::faintFill(styleSource.palette()));

    if (picture && !picture->isNull()) {
        painter.save();
        painter.setClipPath(rounded);
        // The painter clip rounds the picture's corners to match the fill.
        painter.drawImage(square, *picture, fillCrop(*picture));
        painter.restore();
    } else {
        // The symbol takes the style's small-icon size, centred in the square.
        const int iconSide = styleSource.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &styleSource);
        const QRectF iconRect(square.center() - QPointF(iconSide / 2.0, iconSide / 2.0), QSizeF(iconSide, iconSide));
        painter.save();
        painter.setOpacity(0.55);
        ViewStyle::kindSymbol(kind).paint(&painter, iconRect.toRect());
        painter.restore();
    }

    if (scrubBar) drawScrubBar(painter, square, hoverIndex);
    painter.restore();
}

QRectF Thumb::fillCrop(const QImage& picture) {
    const QSizeF source = picture.size();
    const double side = std::min(source.width(), source.height());
    // A 400x300 picture gives side 300 and the rect (50, 0, 300, 300).
    return QRectF((source.width() - side) / 2, (source.height() - side) / 2, side, side);
}

void Thumb::drawScrubBar(QPainter& painter, const QRectF& square, std::optional<int> hoverIndex) {
    const double inset = 4, gap = 2, height = 2;
    // In an 80-wide square each segment is (80 - 8 - 4) / 3 = 22.67 wide.
    const double width = (square.width() - 2 * inset - (frameCount - 1) * gap) / frameCount;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < frameCount; ++i) {
        QColor color(Qt::white);
        // With no hover, hoverIndex != i holds for every i, so all segments are dimmed.
        if (hoverIndex != i) color.setAlphaF(float(dimmedSegment));
        painter.setBrush(color);
        const QRectF capsule(square.left() + inset + i * (width + gap), square.bottom() - inset - height, width, height);
        painter.drawRoundedRect(capsule, height / 2, height / 2);
    }
    painter.restore();
}

} // namespace pebblenook::app

#pragma once

#include "Pebblenook/SearchViews/ThumbCache.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

class QPainter;

namespace pebblenook::app {

// A square thumbnail of a file: its stored preview through the shared cache, or a
// symbol of its kind while there is none. Over a video with three stored frames the
// pointer scrubs through them: the left third shows the first, and so on.
class Thumb : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameCount = 3;
    static constexpr double cornerRadius = 6;
    static constexpr double dimmedSegment = 0.45;

    explicit Thumb(int size, QWidget* parent = nullptr);
    Thumb(int size, ThumbCache& cache, QWidget* parent = nullptr);

    // The preview to show, none when the file has none. A new one clears the picture at
    // once; a picture still decoding for the one before is dropped when it arrives.
    void setUrl(std::optional<std::filesystem::path> url);
    void setKind(FileKind kind);
    void setThumbSize(int size);
    // The video's hover frames in time order. Another list forgets the frames loaded.
    void setFrames(std::vector<std::filesystem::path> frames);

    const std::optional<std::filesystem::path>& url() const { return url_; }
    FileKind kind() const { return kind_; }
    int thumbSize() const { return size_; }
    const std::vector<std::filesystem::path>& frames() const { return frames_; }

    const QImage& image() const { return image_; }
    const QImage& frameImage(int index) const { return frameImages_.at(std::size_t(index)); }
    std::optional<int> hoverIndex() const { return hoverIndex_; }
    bool showsScrubBar() const;

    // The frame under a pointer at `x` across a thumbnail `size` wide: thirds from the
    // left, clamped to the first and last. None when the size is not positive.
    static std::optional<int> hoverIndexFor(double x, double size);
    // Draws a thumbnail in `square`: `picture` cropped to fill it, else the kind's
    // symbol; with `scrubBar`, the three segments with the hovered one bright.
    static void draw(QPainter& painter, const QRectF& square, const QImage* picture, FileKind kind, bool scrubBar,
                     std::optional<int> hoverIndex, const QWidget& styleSource);
    // The three segments along the bottom of `square`, the hovered one bright.
    static void drawScrubBar(QPainter& painter, const QRectF& square, std::optional<int> hoverIndex);
    // The centred part of `picture` that fills a square: cropped, never letterboxed.
    static QRectF fillCrop(const QImage& picture);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void loadMain();
    void hover(double x);
    // Pixels wanted on the shorter side of a picture, for this screen's density.
    int pixelSide() const;
    bool scrubs() const;

    ThumbCache& cache_;
    int size_;
    std::optional<std::filesystem::path> url_;
    FileKind kind_ = FileKind::other;
    std::vector<std::filesystem::path> frames_;

    QImage image_;
    std::array<QImage, frameCount> frameImages_;
    std::optional<int> hoverIndex_;
    ThumbCache::Ticket mainTicket_;
    std::array<ThumbCache::Ticket, frameCount> frameTickets_;
};

} // namespace pebblenook::app

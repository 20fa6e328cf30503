/*
 * Converts a decoded video frame into an RGB picture fitted into a box. A frame whose layout
 * layoutOf() knows, and which is neither rotated nor mirrored, is mapped, then converted and
 * scaled by one sws_scale call into a Format_RGB32 image. Every other frame goes through
 * QVideoFrame::toImage and QImage::scaled. The Scaler keeps the swscale context and the colour
 * details last set on it, so frames of unchanged size, layout and colours reuse both.
 */
#include "Pebblenook/SelectsViews/FramePicture.hpp"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace pebblenook::app {

namespace {

// How swscale should read a Qt layout: its pixel format, and whether the two chroma planes come in
// the opposite order.
struct Layout {
    AVPixelFormat format;
    bool swapChroma;  // YV12 keeps V before U
};

// Layouts not listed return nullopt and take the Qt path in picture().
std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P: return Layout{AV_PIX_FMT_YUV420P, false};
    case QVideoFrameFormat::Format_YV12: return Layout{AV_PIX_FMT_YUV420P, true};
    case QVideoFrameFormat::Format_YUV422P: return Layout{AV_PIX_FMT_YUV422P, false};
    case QVideoFrameFormat::Format_YUV420P10: return Layout{AV_PIX_FMT_YUV420P10LE, false};
    case QVideoFrameFormat::Format_NV12: return Layout{AV_PIX_FMT_NV12, false};
    case QVideoFrameFormat::Format_NV21: return Layout{AV_PIX_FMT_NV21, false};
    case QVideoFrameFormat::Format_P010: return Layout{AV_PIX_FMT_P010LE, false};
    case QVideoFrameFormat::Format_P016: return Layout{AV_PIX_FMT_P016LE, false};
    case QVideoFrameFormat::Format_UYVY: return Layout{AV_PIX_FMT_UYVY422, false};
    case QVideoFrameFormat::Format_YUYV: return Layout{AV_PIX_FMT_YUYV422, false};
    case QVideoFrameFormat::Format_Y8: return Layout{AV_PIX_FMT_GRAY8, false};
    case QVideoFrameFormat::Format_Y16: return Layout{AV_PIX_FMT_GRAY16LE, false};
    default: return std::nullopt;
    }
}

int coefficientsOf(QVideoFrameFormat::ColorSpace space) {
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT709: return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

// For example, 1920×1080 in a 640×640 box gives 640×360. expandedTo keeps each side at least 1, so
// a very thin frame still gives an image that can be drawn.
QSize fitted(QSize size, QSize box) {
    if (box.isEmpty()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

struct FramePicture::Scaler {
    SwsContext* context = nullptr;
    // What the context was last told of the frames' colours; telling it again rebuilds its tables.
    SwsContext* toldContext = nullptr;
    // -1 matches no real setting, and toldContext starts null, so the first converted frame always
    // sets colour details.
    int coefficients = -1;
    int full = -1;
    ~Scaler() { sws_freeContext(context); }
};

FramePicture::FramePicture() : scaler_(std::make_unique<Scaler>()) {}

FramePicture::~FramePicture() = default;

QImage FramePicture::picture(const QVideoFrame& frame, QSize box) {
    if (!frame.isValid() || frame.size().isEmpty()) return {};
    const auto layout = layoutOf(frame.pixelFormat());
    if (!layout || frame.rotationAngle() != QVideoFrame::Rotation0 || frame.mirrored()) {
        const QImage whole = frame.toImage();
        return whole.isNull() || box.isEmpty() ? whole : whole.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QVideoFrame mapped = frame;
    // bits() and bytesPerLine() can be read only while the frame is mapped, so every later exit
    // unmaps first.
    if (!mapped.map(QVideoFrame::ReadOnly)) return {};
    const QSize size = mapped.size();
    const QSize out = fitted(size, box);
    QImage picture(out, QImage::Format_RGB32);
    // Gives back the cached context when size, formats and flags are unchanged, and otherwise
    // frees it and makes a new one; that is why the pointer is stored back straight away.
    SwsContext* context = sws_getCachedContext(scaler_->context, size.width(), size.height(), layout->format, out.width(),
                                               out.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context || picture.isNull()) {
        mapped.unmap();
        return {};
    }
    scaler_->context = context;
    const QVideoFrameFormat format = mapped.surfaceFormat();
    const int coefficients = coefficientsOf(format.colorSpace());
    const int full = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    if (scaler_->toldContext != context || scaler_->coefficients != coefficients || scaler_->full != full) {
        // Source coefficients and range come from the frame; the target uses default coefficients
        // at full range, with brightness 0 and contrast and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(context, sws_getCoefficients(coefficients), full, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        scaler_->toldContext = context;
        scaler_->coefficients = coefficients;
        scaler_->full = full;
    }
    std::array<const std::uint8_t*, 4> planes{};
    std::array<int, 4> strides{};
    for (int plane = 0; plane < mapped.planeCount() && plane < 4; ++plane) {
        planes[std::size_t(plane)] = mapped.bits(plane);
        strides[std::size_t(plane)] = mapped.bytesPerLine(plane);
    }
    // Swapping puts U in slot 1 and V in slot 2, the order YUV420P is read in.
    if (layout->swapChroma) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    std::uint8_t* target[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(context, planes.data(), strides.data(), 0, size.height(), target, targetStrides);
    mapped.unmap();
    // sws_scale gives the number of output rows written; zero or less means nothing was drawn.
    return rows > 0 ? picture : QImage();
}

} // namespace pebblenook::app

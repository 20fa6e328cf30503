#pragma once

#include <QImage>
#include <QSize>

#include <memory>

class QVideoFrame;

namespace pebblenook::app {

// Turns video frames into pictures of a given size, keeping their shape. The YUV and
// grey layouts decoders hand out are converted and scaled in one pass by swscale on
// the processor; others, and turned or mirrored frames, go through Qt, which may
// render them with OpenGL. One per thread: it keeps the scaler of the last frame.
class FramePicture {
public:
    FramePicture();
    ~FramePicture();
    FramePicture(const FramePicture&) = delete;
    FramePicture& operator=(const FramePicture&) = delete;

    // The frame fitted into `box` (device pixels), or at its own size when `box` is
    // empty; null for a frame that cannot be read.
    QImage picture(const QVideoFrame& frame, QSize box);

private:
    struct Scaler;
    std::unique_ptr<Scaler> scaler_;
};

} // namespace pebblenook::app

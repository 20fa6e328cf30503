#include "Pebblenook/SelectsViews/VideoFrameView.hpp"

#include "Pebblenook/SelectsViews/FramePicture.hpp"

#include <QPainter>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace pebblenook::app {

// What the sink's thread, the converting thread and the view hand each other.
struct VideoFrameView::Pipe {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<QVideoFrame> waiting;  // the newest frame, not yet converted
    QVideoFrame latest;                  // the newest frame, converted or not
    QSize size;                          // device pixels to convert to
    qreal ratio = 1;
    QImage done;                         // converted, not yet taken by the view
    bool posted = false;                 // a call to take() is on its way
    bool stop = false;

    void offer(const QVideoFrame& frame) {
        {
            const std::lock_guard hold(lock);
            waiting = frame;
            latest = frame;
        }
        wake.notify_one();
    }

    // The newest frame is converted again, at the current size.
    void again() {
        {
            const std::lock_guard hold(lock);
            if (!latest.isValid()) return;
            waiting = latest;
        }
        wake.notify_one();
    }

    void convert(VideoFrameView* view) {
        FramePicture pictures;
        for (;;) {
            QVideoFrame frame;
            QSize target;
            qreal scale = 1;
            {
                std::unique_lock hold(lock);
                wake.wait(hold, [this] { return stop || waiting.has_value(); });
                if (stop) return;
                frame = std::move(*waiting);
                waiting.reset();
                target = size;
                scale = ratio;
            }
            QImage picture = pictures.picture(frame, target);
            // The player may reuse the frame's buffer once it is let go.
            frame = QVideoFrame();
            picture.setDevicePixelRatio(scale);
            bool post = false;
            {
                const std::lock_guard hold(lock);
                done = std::move(picture);
                post = !std::exchange(posted, true);
            }
            if (post) QMetaObject::invokeMethod(view, &VideoFrameView::take, Qt::QueuedConnection);
        }
    }
};

VideoFrameView::VideoFrameView(QWidget* parent)
    : QWidget(parent), sinkThread_(std::make_unique<QThread>()), sink_(new QVideoSink),
      pipe_(std::make_shared<Pipe>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Before a player is given the sink: the player's side of it lives on the sink's thread.
    sink_->moveToThread(sinkThread_.get());
    connect(sinkThread_.get(), &QThread::finished, sink_, &QObject::deleteLater);
    // Taken on the thread that delivers the frame: nothing queues up behind a busy window.
    connect(
        sink_, &QVideoSink::videoFrameChanged, sink_, [pipe = pipe_](const QVideoFrame& frame) { pipe->offer(frame); },
        Qt::DirectConnection);
    sinkThread_->setObjectName(QStringLiteral("video sink"));
    sinkThread_->start();
    converter_.reset(QThread::create([pipe = pipe_, this] { pipe->convert(this); }));
    converter_->setObjectName(QStringLiteral("video frames"));
    converter_->start();
}

VideoFrameView::~VideoFrameView() {
    {
        const std::lock_guard hold(pipe_->lock);
        pipe_->stop = true;
    }
    pipe_->wake.notify_all();
    converter_->wait();
    {
        // Frames go before the sink they came from.
        const std::lock_guard hold(pipe_->lock);
        pipe_->waiting.reset();
        pipe_->latest = QVideoFrame();
    }
    sinkThread_->quit();
    sinkThread_->wait();
}

void VideoFrameView::take() {
    {
        const std::lock_guard hold(pipe_->lock);
        frame_ = std::move(pipe_->done);
        pipe_->done = QImage();
        pipe_->posted = false;
    }
    update();
}

void VideoFrameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const qreal ratio = devicePixelRatioF();
    {
        const std::lock_guard hold(pipe_->lock);
        pipe_->size = (QSizeF(size()) * ratio).toSize();
        pipe_->ratio = ratio;
    }
    // A paused picture is made again at the new size.
    if (!frame_.isNull()) pipe_->again();
}

void VideoFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    QSizeF size = frame_.deviceIndependentSize();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(QRectF(rect()).center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

} // namespace pebblenook::app

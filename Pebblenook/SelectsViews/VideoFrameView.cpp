#include "Pebblenook/SelectsViews/VideoFrameView.hpp"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

namespace pebblenook::app {

VideoFrameView::VideoFrameView(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(sink_, &QVideoSink::videoFrameChanged, this, &VideoFrameView::show);
}

void VideoFrameView::show(const QVideoFrame& frame) {
    frame_ = frame.isValid() ? frame.toImage() : QImage();
    update();
}

void VideoFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    QSize size = frame_.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

} // namespace pebblenook::app

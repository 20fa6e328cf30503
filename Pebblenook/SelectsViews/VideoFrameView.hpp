#pragma once

#include <QImage>
#include <QWidget>

class QVideoFrame;
class QVideoSink;

namespace pebblenook::app {

// Draws the frames a player hands to its video sink, scaled to fit and centred on
// black. Drawing our own frames keeps the picture in grabs of the window and on
// screens without a native video surface.
class VideoFrameView : public QWidget {
    Q_OBJECT

public:
    explicit VideoFrameView(QWidget* parent = nullptr);

    // The sink to hand to a player; frames arriving there are shown.
    QVideoSink* sink() const { return sink_; }
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const QVideoFrame& frame);

    QVideoSink* sink_;
    QImage frame_;
};

} // namespace pebblenook::app

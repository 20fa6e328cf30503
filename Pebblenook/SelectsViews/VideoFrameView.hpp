#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QThread;
class QVideoSink;

namespace pebblenook::app {

// Draws the frames a player hands to its video sink, scaled to fit and centred on
// black. Drawing our own frames keeps the picture in grabs of the window and on
// screens without a native video surface.
//
// A frame becomes a picture, at the view's size, on a thread of the view's own: on the
// window's thread a slow conversion (Qt's, through software OpenGL) holds up the window
// and the player. Only the newest frame waits while one is converted; the frames in
// between are skipped, so a busy window never piles frames up in memory.
class VideoFrameView : public QWidget {
    Q_OBJECT

public:
    explicit VideoFrameView(QWidget* parent = nullptr);
    ~VideoFrameView() override;

    // The sink to hand to a player; frames arriving there are shown.
    QVideoSink* sink() const { return sink_; }
    // The picture on show; null while there is none.
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pipe;

    void take();

    QVideoSink* sink_;
    std::shared_ptr<Pipe> pipe_;
    std::unique_ptr<QThread> converter_;
    QImage frame_;
};

} // namespace pebblenook::app

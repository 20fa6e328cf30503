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
//
// The sink lives on a thread of its own too: the player hands each frame to the sink's
// thread and waits for it only briefly, so a window busy for a second (a loaded machine)
// made it drop frames and then end the clip with a stream error.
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

    std::unique_ptr<QThread> sinkThread_;
    QVideoSink* sink_;  // deleted on its thread as that thread ends
    std::shared_ptr<Pipe> pipe_;
    std::unique_ptr<QThread> converter_;
    QImage frame_;
};

} // namespace pebblenook::app

#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

namespace pebblenook::app {

class AppModel;

// The model's transient message, on a capsule near the bottom of the window it
// lies over. It comes in from the bottom edge with a fade and leaves the same way.
// Of the windows that have one, the message shows in the active window, so the
// answer to an action is where it was taken; with none of them active, in the
// window whose toast is the fallback (the library window).
class ToastView : public QLabel {
    Q_OBJECT
public:
    static constexpr int bottomGap = 16;
    static constexpr int animationMilliseconds = 200;

    // `over`: the widget whose bottom edge the toast sits on; it becomes the parent.
    ToastView(AppModel& model, QWidget& over, bool fallback = false);
    ~ToastView() override;

    // Shows the model's text or starts leaving; the animation ends on its own.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether this window is where the model's message belongs now.
    bool isWhereItShows() const;
    QPoint restingPlace() const;
    QPoint belowEdge() const;
    void animate(bool in);

    AppModel& model_;
    QGraphicsOpacityEffect* fade_;
    QParallelAnimationGroup* motion_;
    bool leaving_ = false;
    bool fallback_;
};

} // namespace pebblenook::app

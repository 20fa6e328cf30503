/*
 * Keeps a label over a widget in step with the model's optional toast text, which follow reads on
 * each change of the model. One parallel group slides and fades the label together; animate sets
 * both ends, and leaving_ records the direction for the finished handler and the parent's resize
 * filter. A list of every live toast lets a fallback toast stand back while another toast's window
 * is active.
 */
#include "Pebblenook/SharedViews/ToastView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>
#include <vector>

namespace pebblenook::app {

namespace {

// Every toast of the application's windows; main thread only.
std::vector<ToastView*>& everyToast() {
    static std::vector<ToastView*> toasts;
    return toasts;
}

} // namespace

ToastView::ToastView(AppModel& model, QWidget& over, bool fallback) : QLabel(&over), model_(model), fallback_(fallback) {
    everyToast().push_back(this);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade_);
    motion_ = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", motion_);
    slide->setDuration(animationMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    motion_->addAnimation(slide);
    auto* opacity = new QPropertyAnimation(fade_, "opacity", motion_);
    opacity->setDuration(animationMilliseconds);
    opacity->setEasingCurve(QEasingCurve::InOutQuad);
    motion_->addAnimation(opacity);
    // When the motion ends, a leaving toast hides and an arriving one snaps to its resting place,
    // which may have moved if its size changed in flight.
    connect(motion_, &QAbstractAnimation::finished, this, [this] {
        if (leaving_) {
            hide();
        } else {
            move(restingPlace());
        }
    });
    over.installEventFilter(this);
    hide();
    connect(&model_, &AppModel::toastChanged, this, &ToastView::follow);
    // Picks up a message the model already holds when the toast is made.
    follow();
}

// Erasing here keeps isWhereItShows from reading a destroyed toast.
ToastView::~ToastView() { std::erase(everyToast(), this); }

bool ToastView::isWhereItShows() const {
    if (window()->isActiveWindow()) return true;
    if (!fallback_) return false;
    // A fallback toast takes the message only if no other toast's window is both visible and
    // active.
    return std::none_of(everyToast().begin(), everyToast().end(), [this](const ToastView* other) {
        return other != this && other->window()->isVisible() && other->window()->isActiveWindow();
    });
}

void ToastView::follow() {
    const std::optional<QString>& text = model_.toast();
    // A message for another window: this one lets its own go.
    if (text && !isWhereItShows()) {
        if (!isHidden() && !leaving_) animate(false);
        return;
    }
    if (!text) {
        if (!isHidden() && !leaving_) animate(false);
        return;
    }
    setText(*text);
    // A capsule: padding 8 by 14, ends as round as the label is high.
    setStyleSheet(QStringLiteral("QLabel { padding: 8px 14px; background: palette(window); "
                                 "border: 1px solid palette(mid); }"));
    // The first pass sizes the label so its height is known; the radius is then set to half that
    // height, and the label is sized again under the final style.
    adjustSize();
    setStyleSheet(QStringLiteral("QLabel { padding: 8px 14px; background: palette(window); "
                                 "border: 1px solid palette(mid); border-radius: %1px; }")
                      .arg(height() / 2));
    adjustSize();
    // Already on show: a new text only re-centres it. Hidden or mid-exit, it slides in afresh.
    if (!isHidden() && !leaving_) {
        move(restingPlace());
    } else {
        animate(true);
    }
    raise();
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    // A hidden toast is skipped here; animate places it when it next shows.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) {
        auto* slide = static_cast<QPropertyAnimation*>(motion_->animationAt(0));
        if (motion_->state() == QAbstractAnimation::Running) {
            // Still coming in or going out: the motion aims at the new place.
            slide->setEndValue(leaving_ ? belowEdge() : restingPlace());
        } else if (!leaving_) {
            move(restingPlace());
        }
    }
    return QLabel::eventFilter(watched, event);
}

QPoint ToastView::restingPlace() const {
    const QWidget* over = parentWidget();
    // Centred, bottomGap above the parent's bottom: a parent of 800 by 600 and a toast of 200 by
    // 36 give (300, 548).
    return {(over->width() - width()) / 2, over->height() - bottomGap - height()};
}

QPoint ToastView::belowEdge() const { return {restingPlace().x(), parentWidget()->height()}; }

void ToastView::animate(bool in) {
    motion_->stop();
    leaving_ = !in;
    auto* slide = static_cast<QPropertyAnimation*>(motion_->animationAt(0));
    auto* opacity = static_cast<QPropertyAnimation*>(motion_->animationAt(1));
    // Leaving starts from the current position and opacity, so an exit that cuts into an entry
    // carries on from where it stopped instead of jumping.
    slide->setStartValue(in ? belowEdge() : pos());
    slide->setEndValue(in ? restingPlace() : belowEdge());
    opacity->setStartValue(in ? 0.0 : fade_->opacity());
    opacity->setEndValue(in ? 1.0 : 0.0);
    if (in) {
        move(belowEdge());
        show();
    }
    motion_->start();
}

} // namespace pebblenook::app

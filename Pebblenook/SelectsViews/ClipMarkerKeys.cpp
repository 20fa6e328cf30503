#include "Pebblenook/SelectsViews/ClipMarkerKeys.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pebblenook::app {

namespace {

// Raised by each constructor and lowered by each destructor.
int live = 0;

bool editingText(const QWidget* focus) {
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    return false;
}

} // namespace

ClipMarkerKeys::ClipMarkerKeys(QWidget& window, std::function<void()> markIn, std::function<void()> markOut)
    : window_(&window), markIn_(std::move(markIn)), markOut_(std::move(markOut)) {
    qApp->installEventFilter(this);
    ++live;
}

ClipMarkerKeys::~ClipMarkerKeys() {
    qApp->removeEventFilter(this);
    --live;
}

int ClipMarkerKeys::installed() { return live; }

bool ClipMarkerKeys::eventFilter(QObject* watched, QEvent* event) {
    // window_ is a QPointer, so once the window is destroyed every event passes on.
    if (event->type() != QEvent::KeyPress || !window_) return false;
    // Only what is pressed in this window: the application sees every widget's keys.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (!widget || widget->window() != window_) return false;
    if (editingText(QApplication::focusWidget()) || editingText(widget)) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Caps Lock and the keypad flag do not count.
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key->modifiers() & held) return false;
    switch (key->key()) {
    case Qt::Key_I:
        markIn_();
        return true;
    case Qt::Key_O:
        markOut_();
        return true;
    default:
        return false;
    }
}

} // namespace pebblenook::app

/*
 * A single-line plain-text label that keeps its whole text in full_ and shows it cut with a
 * trailing ellipsis to fit its width. fit runs after each change of text, size or font. The
 * tooltip carries the full text only while it is cut.
 */
#include "Pebblenook/LibraryView/ElidedLabel.hpp"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace pebblenook::app {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    updateGeometry();
    fit();
}

// Asks for the full text's width, so a layout gives the label all the room it can.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

// The label can shrink to a lone ellipsis, or to the text itself when the text is narrower.
QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int least = std::min(metrics.horizontalAdvance(full_), metrics.horizontalAdvance(QStringLiteral("\u2026")));
    return {least + margins.left() + margins.right() + 2 * margin(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}

void ElidedLabel::fit() {
    // Room inside the margins, clamped at 0 before eliding.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0));
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace pebblenook::app

#include "Pebblenook/SharedViews/ElidedLabel.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

// The whole pixels `text` takes: its advance has fractions, which QFontMetrics rounds
// to the nearest, so a label of the rounded width could be a fraction too narrow.
int textWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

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

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {textWidth(font(), full_) + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const int least = std::min(textWidth(font(), full_), textWidth(font(), QStringLiteral("\u2026")));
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
    const int room = contentsRect().width() - 2 * margin();
    // Cut only when the whole text does not fit, judged as the size hint judges it.
    const QString shown =
        textWidth(font(), full_) <= room ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room, 0));
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace pebblenook::app

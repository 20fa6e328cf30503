/*
 * Draws one round swatch for each entry of Drive::colors, in that order, and turns a left click on
 * a swatch into a `picked` signal that carries the colour's name. The selected name is only drawn,
 * as a ring inside its swatch, and a click never changes it. A click counts only when the press
 * and the release land on the same swatch, and hits are tested against the circle rather than its
 * square.
 */
#include "Pebblenook/LibraryView/ColorPickerRow.hpp"

#include "Pebblenook/AppModel/DriveColor.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace pebblenook::app {

namespace {

// Layout, hit testing and painting all loop over this count, so the row grows or shrinks with
// Drive::colors.
int swatchCount() { return int(Drive::colors.size()); }

} // namespace

ColorPickerRow::ColorPickerRow(const QString& selected, QWidget* parent) : QWidget(parent), selected_(selected) {
    setToolTip(QString::fromUtf8(help));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QColor ColorPickerRow::colorFor(std::string_view name) { return viewColor(name); }

void ColorPickerRow::setSelected(const QString& name) {
    if (name == selected_) return;
    selected_ = name;
    update();
}

QSize ColorPickerRow::sizeHint() const {
    // For n swatches there are n-1 gaps, so six colours would give 6*14 + 5*4 = 104 points across
    // and 14 down.
    return {swatchCount() * swatchSide + (swatchCount() - 1) * spacing, swatchSide};
}

QRect ColorPickerRow::swatchRect(int index) const {
    // Swatches are centred vertically when the widget is taller than swatchSide, and they always
    // start at x 0.
    const int top = (height() - swatchSide) / 2;
    return {index * (swatchSide + spacing), top, swatchSide, swatchSide};
}

std::optional<int> ColorPickerRow::swatchAt(QPointF point) const {
    for (int i = 0; i < swatchCount(); ++i) {
        const QRectF swatch = swatchRect(i);
        const QPointF offset = point - swatch.center();
        const double radius = swatch.width() / 2;
        // Only points inside the circle drawn in the swatch square count, so the square's corners
        // and the gaps between swatches hit nothing.
        if (offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius) return i;
    }
    return std::nullopt;
}

void ColorPickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(float(ringOpacity));
    for (int i = 0; i < swatchCount(); ++i) {
        const std::string_view name = Drive::colors[std::size_t(i)];
        const QRectF swatch = swatchRect(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorFor(name));
        painter.drawEllipse(swatch);
        // A selected name that matches no entry of Drive::colors, the empty one included, draws no
        // ring at all.
        if (selected_ == QLatin1String(name.data(), qsizetype(name.size()))) {
            // Stroked inside the border, so the ring never grows the swatch.
            const double inset = ringWidth / 2;
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ring, ringWidth));
            painter.drawEllipse(swatch.adjusted(inset, inset, -inset, -inset));
        }
    }
}

void ColorPickerRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Records the swatch under the press, or none when the press lands between swatches.
    pressed_ = swatchAt(event->position());
}

void ColorPickerRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const auto released = swatchAt(event->position());
    // pressed_ is cleared whatever follows, so a later release can never pair with an old press.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    // Dragging from one swatch to another emits nothing, and neither does a release off every
    // swatch.
    if (released && released == pressed) {
        const std::string_view name = Drive::colors[std::size_t(*released)];
        Q_EMIT picked(QString::fromLatin1(name.data(), qsizetype(name.size())));
    }
}

} // namespace pebblenook::app

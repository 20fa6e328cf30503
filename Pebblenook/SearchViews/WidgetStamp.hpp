#pragma once

#include <QPointF>
#include <QSize>

#include <memory>

class QPainter;
class QPalette;
class QWidget;

namespace pebblenook::app {

// One off-screen widget drawn into the cells of a list wherever they need it, so a
// painted cell shows exactly what the widget would without a widget per cell.
template <class Widget>
class WidgetStamp {
public:
    template <class... Args>
    explicit WidgetStamp(Args&&... args) : widget_(std::make_unique<Widget>(std::forward<Args>(args)...)) {
        prepareStamp(*widget_);
    }
    Widget& operator*() { return *widget_; }
    Widget* operator->() { return widget_.get(); }
    // The widget's size at its current content.
    QSize size() { return stampSize(*widget_); }
    void paint(QPainter& painter, const QPointF& at) { paintStamp(*widget_, painter, at); }
    // The stamp is in no window: it takes the palette of the view it is drawn in, so
    // it follows that view from light to dark.
    void takePalette(const QPalette& palette) { takeStampPalette(*widget_, palette); }

private:
    std::unique_ptr<Widget> widget_;
};

void prepareStamp(QWidget& widget);
QSize stampSize(QWidget& widget);
void paintStamp(QWidget& widget, QPainter& painter, const QPointF& at);
void takeStampPalette(QWidget& widget, const QPalette& palette);

} // namespace pebblenook::app

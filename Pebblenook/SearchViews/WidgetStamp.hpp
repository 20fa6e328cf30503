#pragma once

#include <QPointF>
#include <QSize>

#include <memory>

class QPainter;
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

private:
    std::unique_ptr<Widget> widget_;
};

void prepareStamp(QWidget& widget);
QSize stampSize(QWidget& widget);
void paintStamp(QWidget& widget, QPainter& painter, const QPointF& at);

} // namespace pebblenook::app

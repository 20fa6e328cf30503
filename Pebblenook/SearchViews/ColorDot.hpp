#pragma once

#include <QColor>
#include <QWidget>

namespace pebblenook::app {

// A filled circle of a fixed diameter: a drive's colour or its availability.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    ColorDot(int diameter, QColor color, QWidget* parent = nullptr);

    void setColor(QColor color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    QColor color_;
};

} // namespace pebblenook::app

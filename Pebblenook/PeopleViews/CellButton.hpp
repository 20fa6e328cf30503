#pragma once

#include <QAbstractButton>

namespace pebblenook::app {

// A plain button over the whole rectangle of a grid cell: it draws nothing of its
// own, and a click anywhere on the content it holds presses it.
class CellButton : public QAbstractButton {
    Q_OBJECT

public:
    // Takes `content` as its child and keeps it from swallowing clicks.
    explicit CellButton(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

} // namespace pebblenook::app

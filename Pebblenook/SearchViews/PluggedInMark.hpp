#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QWidget>

class QLabel;

namespace pebblenook::app {

class ColorDot;

// The availability mark at the end of a result: a green or grey dot and a short state
// word, with a tooltip saying what can be done with the file now.
class PluggedInMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSide = 7;

    explicit PluggedInMark(const Drive& drive, QWidget* parent = nullptr);

    void setDrive(const Drive& drive);
    const Drive& drive() const { return drive_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Drive drive_;
    ColorDot* dot_;
    QLabel* stateWord_;
};

} // namespace pebblenook::app

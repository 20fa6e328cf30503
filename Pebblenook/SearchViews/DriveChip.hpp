#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QWidget>

class QLabel;

namespace pebblenook::app {

class ColorDot;
class ElidedLabel;

// A drive's label: its colour dot and name on a capsule tinted with its colour and,
// when asked, whether it can be reached now.
class DriveChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int colorDotSide = 9;
    static constexpr int statusDotSide = 6;
    static constexpr double tint = 0.12;

    DriveChip(const Drive& drive, bool showStatus, QWidget* parent = nullptr);

    void setDrive(const Drive& drive);
    const Drive& drive() const { return drive_; }
    bool showStatus() const { return showStatus_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Drive drive_;
    bool showStatus_;
    ColorDot* colorDot_;
    ElidedLabel* name_;
    ColorDot* statusDot_;
    QLabel* stateWord_;
};

} // namespace pebblenook::app

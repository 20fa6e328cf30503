#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// A drive's health facts and warnings, under the drive page's header.
class HealthStrip : public QWidget {
    Q_OBJECT
public:
    explicit HealthStrip(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    // The drive's record changed: show its new facts.
    void setDrive(const Drive& drive);

private:
    AppModel& model_;
    Drive drive_;
};

} // namespace pebblenook::app

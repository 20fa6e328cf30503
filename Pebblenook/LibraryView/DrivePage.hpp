#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <cstdint>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The page of one drive: header, health strip and folder browser.
class DrivePage : public QWidget {
    Q_OBJECT
public:
    explicit DrivePage(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    // The drive's record changed (same id): refresh what shows it.
    void setDrive(const Drive& drive);
    std::int64_t driveId() const noexcept { return drive_.id; }

private:
    AppModel& model_;
    Drive drive_;
};

} // namespace pebblenook::app

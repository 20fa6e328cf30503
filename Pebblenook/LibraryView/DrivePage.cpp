// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/LibraryView/DrivePage.hpp"

namespace pebblenook::app {

DrivePage::DrivePage(AppModel& model, const Drive& drive, QWidget* parent) : QWidget(parent), model_(model), drive_(drive) {}

void DrivePage::setDrive(const Drive& drive) { drive_ = drive; }

} // namespace pebblenook::app

// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SelectsViews/HealthStrip.hpp"

namespace pebblenook::app {

HealthStrip::HealthStrip(AppModel& model, const Drive& drive, QWidget* parent) : QWidget(parent), model_(model), drive_(drive) {}

void HealthStrip::setDrive(const Drive& drive) { drive_ = drive; }

} // namespace pebblenook::app

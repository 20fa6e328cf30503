// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PeopleViews/PeoplePage.hpp"

namespace pebblenook::app {

PeoplePage::PeoplePage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace pebblenook::app

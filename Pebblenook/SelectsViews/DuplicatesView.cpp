// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SelectsViews/DuplicatesView.hpp"

namespace pebblenook::app {

DuplicatesView::DuplicatesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace pebblenook::app

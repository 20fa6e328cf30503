// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SelectsViews/SelectsView.hpp"

namespace pebblenook::app {

SelectsView::SelectsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace pebblenook::app

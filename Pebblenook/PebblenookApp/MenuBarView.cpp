// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PebblenookApp/MenuBarView.hpp"

namespace pebblenook::app {

MenuBarView::MenuBarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace pebblenook::app

// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PebblenookApp/SettingsView.hpp"

namespace pebblenook::app {

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace pebblenook::app

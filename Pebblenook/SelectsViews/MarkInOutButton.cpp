// Placeholder until the entry is built; keeps its callers building.
#include "Pebblenook/SelectsViews/MarkInOutButton.hpp"

namespace pebblenook::app {

void MarkInOutButton::addTo(QMenu&, AppModel&, const FileRecord&, const Drive&, std::optional<double>) {}

} // namespace pebblenook::app

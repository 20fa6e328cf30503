// Placeholder until the menu is built; keeps its callers building.
#include "Pebblenook/SearchViews/ResultContextMenu.hpp"

namespace pebblenook::app {

void ResultContextMenu::fill(QMenu&, AppModel&, const SearchResult&) {}

} // namespace pebblenook::app

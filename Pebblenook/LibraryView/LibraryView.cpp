// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/LibraryView/LibraryView.hpp"

namespace pebblenook::app {

LibraryView::LibraryView(AppModel& model, std::optional<QString> initialQuery, QWidget* parent) : QWidget(parent), model_(model) {
    (void)initialQuery;
}

} // namespace pebblenook::app

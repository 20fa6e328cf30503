// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SearchViews/SearchPanelView.hpp"

namespace pebblenook::app {

SearchPanelView::SearchPanelView(AppModel& model, std::function<void()> onClose, std::optional<QString> initialQuery, QWidget* parent) : QWidget(parent), model_(model) {
    (void)onClose;
    (void)initialQuery;
}

} // namespace pebblenook::app

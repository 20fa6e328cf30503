// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PeopleViews/PersonPage.hpp"

namespace pebblenook::app {

PersonPage::PersonPage(AppModel& model, std::int64_t personId, QWidget* parent) : QWidget(parent), model_(model) {
    (void)personId;
}

} // namespace pebblenook::app

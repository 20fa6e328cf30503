// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/SearchViews/ResultsGrid.hpp"

namespace pebblenook::app {

ResultsGrid::ResultsGrid(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

void ResultsGrid::setResults(const std::vector<SearchResult>&, const QString&) {}

void ResultsGrid::setFilter(const ResultFilter& filter) { filter_ = filter; }

} // namespace pebblenook::app

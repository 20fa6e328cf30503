#pragma once

#include "Pebblenook/SearchViews/ResultFilter.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QWidget>

#include <vector>

namespace pebblenook::app {

class AppModel;

// The library's search results as a list or a grid, with the filter bar.
class ResultsGrid : public QWidget {
    Q_OBJECT
public:
    explicit ResultsGrid(AppModel& model, QWidget* parent = nullptr);
    // The results of the latest search and the text as typed.
    void setResults(const std::vector<SearchResult>& results, const QString& query);
    const ResultFilter& filter() const noexcept { return filter_; }
    void setFilter(const ResultFilter& filter);

Q_SIGNALS:
    // The user changed the filter (the bar or the reset).
    void filterChanged(const pebblenook::app::ResultFilter& filter);

private:
    AppModel& model_;
    ResultFilter filter_;
};

} // namespace pebblenook::app

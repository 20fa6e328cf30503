#include "Pebblenook/SearchViews/DebouncedSearch.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

DebouncedSearch::DebouncedSearch(AppModel& model, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent), model_(model) {
    function_ = [&model](const std::string& text, const std::optional<SearchFilters>& filters, std::stop_token stop) {
        return model.searcher().search(text, filters, stop);
    };
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &DebouncedSearch::start);
}

DebouncedSearch::~DebouncedSearch() { stop_.request_stop(); }

void DebouncedSearch::schedule(const std::string& text, std::optional<SearchFilters> filters) {
    cancel();
    text_ = text;
    filters_ = std::move(filters);
    timer_.start();
}

void DebouncedSearch::cancel() {
    timer_.stop();
    stop_.request_stop();
    request_.dropPending();
    running_ = false;
}

void DebouncedSearch::setResults(std::vector<SearchResult> results) {
    results_ = std::move(results);
    Q_EMIT resultsChanged();
}

void DebouncedSearch::start() {
    stop_ = std::stop_source();
    running_ = true;
    Q_EMIT started();
    model_.offMain(
        request_,
        [function = function_, text = text_, filters = filters_, stop = stop_.get_token()](Catalog&) {
            // A failed search shows as no results; a cancelled one is dropped unread.
            try {
                return function(text, filters, stop);
            } catch (...) {
                return std::vector<SearchResult>();
            }
        },
        this,
        [this](std::vector<SearchResult> results) {
            running_ = false;
            setResults(std::move(results));
        });
}

} // namespace pebblenook::app

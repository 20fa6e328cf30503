/*
 * Runs the search behind two single-shot timers. schedule cancels and arms the delay; its end
 * starts the search off the main thread through the model's request, and the result callback
 * writes results back on the main thread. A saved walk arms the refresh timer, which runs the same
 * text and filters again without announcing it. Drive changes patch the drive records inside the
 * results in place. cancel stops the previous stop source, and each start makes a new one.
 */
#include "Pebblenook/SearchViews/DebouncedSearch.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"

#include <algorithm>

namespace pebblenook::app {

DebouncedSearch::DebouncedSearch(AppModel& model, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent), model_(model) {
    // Captures the model by reference; setFunction can replace this default.
    function_ = [&model](const std::string& text, const std::optional<SearchFilters>& filters, std::stop_token stop) {
        return model.searcher().search(text, filters, stop);
    };
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    // The end of the delay announces the search with started(); a refresh passes false.
    connect(&timer_, &QTimer::timeout, this, [this] { start(true); });
    refresh_.setSingleShot(true);
    refresh_.setInterval(refreshInterval);
    connect(&refresh_, &QTimer::timeout, this, &DebouncedSearch::refreshDue);
    // A progress change arms the refresh timer at most; the search itself waits for that timer.
    connect(&model_, &AppModel::progressChanged, this, &DebouncedSearch::walkSaved);
    connect(&model_, &AppModel::drivesChanged, this, &DebouncedSearch::drivesChanged);
}

DebouncedSearch::~DebouncedSearch() { stop_.request_stop(); }

void DebouncedSearch::schedule(const std::string& text, std::optional<SearchFilters> filters) {
    // Cancelling first means a search still running for older text never publishes its results.
    cancel();
    text_ = text;
    filters_ = std::move(filters);
    current_ = true;
    timer_.start();
}

void DebouncedSearch::cancel() {
    timer_.stop();
    stop_.request_stop();
    request_.dropPending();
    running_ = false;
    // With current_ false, walkSaved and refreshDue do nothing until the next schedule.
    current_ = false;
    refresh_.stop();
}

void DebouncedSearch::endWaits() {
    if (timer_.isActive()) {
        timer_.stop();
        start(true);
    }
    if (refresh_.isActive()) {
        refresh_.stop();
        refreshDue();
    }
}

void DebouncedSearch::refreshDue() {
    // A search asked for meanwhile is newer than the refresh and makes it needless.
    if (current_ && !busy()) start(false);
}

void DebouncedSearch::setResults(std::vector<SearchResult> results) {
    results_ = std::move(results);
    Q_EMIT resultsChanged();
}

void DebouncedSearch::walkSaved() {
    // A refresh timer already running is left alone, so a steady stream of saves gives one refresh
    // per interval rather than pushing it back with each save.
    if (current_ && !refresh_.isActive()) refresh_.start();
}

void DebouncedSearch::drivesChanged() {
    // A search on its way brings the drives as they are when it lands.
    if (followDrives(results_) && !busy()) Q_EMIT resultsChanged();
}

bool DebouncedSearch::followDrives(std::vector<SearchResult>& results) const {
    bool changed = false;
    const std::vector<Drive>& drives = model_.drives();
    for (SearchResult& hit : results) {
        // A hit whose drive the model no longer lists keeps its old record. Example: an unplugged
        // drive turns isMounted false in the model, every hit on it takes the new record, and
        // changed becomes true.
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == hit.drive.id; });
        if (drive == drives.end() || *drive == hit.drive) continue;
        hit.drive = *drive;
        changed = true;
    }
    return changed;
}

void DebouncedSearch::start(bool announce) {
    // A new stop source for each start, since the last one may already have been stopped by
    // cancel.
    stop_ = std::stop_source();
    running_ = true;
    // A refresh runs unseen: the results shown stay until it lands.
    if (announce) Q_EMIT started();
    // The job gets its own copies of the function, text, filters and token, so it never reads this
    // object's fields from the other thread.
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
            // running_ clears before setResults, so listeners to resultsChanged already see busy()
            // false.
            running_ = false;
            // The drives may have changed while the search ran; the hits are brought up to date
            // before they are shown.
            followDrives(results);
            setResults(std::move(results));
        });
}

} // namespace pebblenook::app

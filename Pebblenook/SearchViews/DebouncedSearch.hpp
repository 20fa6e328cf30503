#pragma once

#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "PebblenookCore/Search/SearchFilters.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pebblenook::app {

class AppModel;

// A search that starts a moment after the last change and that every newer one
// cancels: the searcher runs off the main thread, and only the newest search
// ever publishes its results. The results follow the model's drives (plugged in or
// not), and the search runs again, at most once a `refreshInterval`, while a walk
// saves new rows. Main thread only.
class DebouncedSearch : public QObject {
    Q_OBJECT
public:
    using Function = std::function<std::vector<SearchResult>(const std::string& text,
                                                              const std::optional<SearchFilters>& filters,
                                                              std::stop_token stop)>;

    static constexpr std::chrono::milliseconds refreshInterval{1000};

    DebouncedSearch(AppModel& model, std::chrono::milliseconds delay, QObject* parent = nullptr);
    ~DebouncedSearch() override;

    // Cancels the search in progress and searches for `text` once `delay` has
    // passed without another call.
    void schedule(const std::string& text, std::optional<SearchFilters> filters);
    // Cancels the waiting or running search; its results never arrive.
    void cancel();
    // Replaces the results at once (the empty list for an empty query).
    void setResults(std::vector<SearchResult> results);

    const std::vector<SearchResult>& results() const noexcept { return results_; }
    // A search is waiting for its delay or running.
    bool busy() const noexcept { return timer_.isActive() || running_; }
    std::chrono::milliseconds delay() const { return timer_.intervalAsDuration(); }
    // A search waiting for its delay, or a refresh for its pause, starts now as when its
    // timer ends: tests drive the waits this way rather than wait for the clock.
    void endWaits();
    // What runs a search; by default the model's searcher. Tests wrap it to watch it.
    void setFunction(Function function) { function_ = std::move(function); }

Q_SIGNALS:
    // The delay is over and the searcher works.
    void started();
    // The results of the newest search arrived (or were replaced), or their drives changed.
    void resultsChanged();

private:
    void start(bool announce);
    void refreshDue();
    void walkSaved();
    void drivesChanged();
    // Puts the model's record of each hit's drive into the hit; true when one changed.
    bool followDrives(std::vector<SearchResult>& results) const;

    AppModel& model_;
    Function function_;
    QTimer timer_;
    QTimer refresh_;
    // `text_` is what the results shown were searched for.
    bool current_ = false;
    std::string text_;
    std::optional<SearchFilters> filters_;
    LatestRequest request_;
    std::stop_source stop_;
    bool running_ = false;
    std::vector<SearchResult> results_;
};

} // namespace pebblenook::app

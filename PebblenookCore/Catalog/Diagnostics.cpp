#include "PebblenookCore/Catalog/Diagnostics.hpp"

#include "PebblenookCore/Catalog/DecimalFormat.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Platform/SystemInfo.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace pebblenook {

Diagnostics& Diagnostics::shared() {
    static Diagnostics instance;
    // An exit that gives up waiting for work still under way says so in the process's log.
    [[maybe_unused]] static const bool noted = [] {
        platform::ExitGate::noteAbandonedExitWith([](std::string_view line) { instance.note(line); });
        return true;
    }();
    return instance;
}

Diagnostics::Diagnostics(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), launched_(clock_->now()) {}

Diagnostics::~Diagnostics() {
    timer_.request_stop();
    if (timer_.joinable()) timer_.join();
}

void Diagnostics::attach(const std::filesystem::path& root, std::string_view app) {
    {
        std::lock_guard lock(lock_);
        logURL_ = root / logName;
    }
    note("---- launched " + std::string(app) + " on " + platform::systemVersion());

    std::lock_guard lock(lock_);
    if (timer_.joinable()) return;  // attached before: one heartbeat is enough
    const Date first = clock_->now() + heartbeatPeriod;
    timer_ = std::jthread([this, first](std::stop_token stop) { runHeartbeat(stop, first); });
}

void Diagnostics::runHeartbeat(std::stop_token stop, Date deadline) {
    while (clock_->sleepUntil(deadline, stop)) {
        heartbeat();
        // A late wake-up (a suspended computer) gives one beat, not one per missed period.
        const Date now = clock_->now();
        while (deadline <= now) deadline += heartbeatPeriod;
    }
}

std::optional<std::filesystem::path> Diagnostics::logURL() const {
    std::lock_guard lock(lock_);
    return logURL_;
}

std::string Diagnostics::stamp(Date date) const {
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

void Diagnostics::note(std::string_view message) {
    std::lock_guard lock(lock_);
    if (!logURL_) return;
    std::string line = stamp(clock_->now());
    line += "  ";
    line += message;
    line += '\n';
    append(*logURL_, line);
}

void Diagnostics::append(const std::filesystem::path& log, const std::string& line) {
    std::error_code error;
    const auto size = std::filesystem::file_size(log, error);
    if (!error && size > rotationBytes) {
        const auto old = log.parent_path() / oldLogName;
        std::filesystem::remove(old, error);
        std::filesystem::rename(log, old, error);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const auto written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        data += written;
        left -= std::size_t(written);
    }
    ::close(fd);
}

std::int64_t Diagnostics::begin(std::string_view pass, std::string_view what) {
    std::lock_guard lock(lock_);
    const auto token = nextToken_++;
    flights_.emplace(token, Flight{std::string(pass), std::string(what), clock_->now()});
    return token;
}

void Diagnostics::end(std::int64_t token) {
    std::lock_guard lock(lock_);
    flights_.erase(token);
}

void Diagnostics::worked(std::string_view pass, std::int64_t count) {
    std::lock_guard lock(lock_);
    auto found = done_.find(pass);
    if (found == done_.end()) found = done_.emplace(std::string(pass), 0).first;
    found->second += count;
    lastWork_.insert_or_assign(std::string(pass), clock_->now());
}

void Diagnostics::setStatus(std::string_view status) {
    {
        std::lock_guard lock(lock_);
        if (status_ == status) return;
        status_ = std::string(status);
    }
    note("background work: " + std::string(status));
}

std::vector<std::string> Diagnostics::inFlight() const {
    std::vector<std::pair<std::int64_t, Flight>> items;
    Date now;
    {
        std::lock_guard lock(lock_);
        items.assign(flights_.begin(), flights_.end());
        now = clock_->now();
    }
    // Tokens grow with time, so ties in start time keep the order of begin().
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& [token, flight] : items) {
        out.push_back(flight.pass + "  " + span((now - flight.since).count()) + "  " + flight.what);
    }
    return out;
}

std::string Diagnostics::summary() const {
    std::lock_guard lock(lock_);
    std::string text = status_ + " · finished since launch: ";
    if (done_.empty()) return text + "nothing yet";
    bool first = true;
    for (const auto& [pass, count] : done_) {  // a std::map: ascending by pass name
        if (!first) text += ' ';
        first = false;
        text += pass + "=" + std::to_string(count);
    }
    return text;
}

void Diagnostics::heartbeat() {
    const auto items = inFlight();
    {
        std::lock_guard lock(lock_);
        if (items.empty() && status_ != "working") return;
    }
    std::string text = "still running · " + summary();
    if (!items.empty()) {
        text += " · now: ";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) text += " | ";
            text += items[i];
        }
    }
    note(text);
}

std::string Diagnostics::span(double seconds) {
    if (!std::isfinite(seconds)) return "0 s";
    const double truncated = std::max(std::trunc(seconds), -1e15);
    if (truncated <= 119) return std::to_string(static_cast<long long>(truncated)) + " s";
    if (truncated <= 7199) return std::to_string(static_cast<long long>(truncated) / 60) + " min";
    return DecimalFormat::fixed(seconds / 3600, 1) + " h";
}

std::string Diagnostics::machine() { return platform::machineModel(); }

} // namespace pebblenook

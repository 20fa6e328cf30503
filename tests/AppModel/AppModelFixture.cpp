/*
 * Gives the app-model tests a model whose timers run only when the test moves the fake clock, plus
 * helpers that write drive and file rows straight into the catalogue. delay() hands the model a
 * function that queues each action with its due time, and advance() moves the clock and runs
 * whatever came due. makeModel waits for the start-up reads, so each test begins from a settled
 * model.
 */
#include "AppModelFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"

#include <algorithm>

namespace pebblenook::test {

app::AppModel::Delay ManualTimers::delay() {
    // The due time is the clock's time when the action is scheduled plus the delay. A 200 ms delay
    // set at time t fires on the first advance that brings the clock to t + 0.2 s or later.
    return [this](std::chrono::milliseconds delay, std::function<void()> action) {
        timers_.push_back({clock_->now() + std::chrono::duration<double>(delay), std::move(action)});
    };
}

void ManualTimers::advance(std::chrono::duration<double> by) {
    clock_->advance(by);
    const Date now = clock_->now();
    // A stable sort keeps timers with equal due times in the order they were added, so they run in
    // scheduling order.
    std::stable_sort(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    // Due timers are moved out before any of them runs. An action that schedules a new timer adds
    // it to timers_ without disturbing this loop, and that timer waits for the next advance even
    // if it is already due.
    std::vector<Timer> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    for (Timer& timer : due) timer.action();
}

app::AppModel::Options AppModelTest::options(bool screenshotMode) {
    auto options = quietModelOptions(paths, diagnostics, screenshotMode);
    options.clock = clock;
    options.after = timers.delay();
    return options;
}

std::unique_ptr<app::AppModel> AppModelTest::makeModel(app::AppModel::Options options) {
    auto model = std::make_unique<app::AppModel>(std::move(options));
    model->waitForReads();
    return model;
}

std::int64_t AppModelTest::addDrive(Catalog& catalog, const std::string& name) {
    return catalog.pool().write([&](Connection& db) {
        // The fingerprint is the same for every drive added this way, and first_seen and last_seen
        // are both zero.
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', ?, 0, 0)", {name});
        return db.lastInsertRowId();
    });
}

std::int64_t AppModelTest::addFile(Catalog& catalog, std::int64_t driveId, const std::string& path, bool isDir) {
    // When the path has no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // the name: "a/b.txt" and "b.txt" both give "b.txt".
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    // The extension is the text after the last dot, and it is empty for folders and for names
    // without a dot: "b.tar.gz" gives "gz" and "README" gives "".
    const std::string ext = isDir || dot == std::string::npos ? "" : name.substr(dot + 1);
    return catalog.pool().write([&](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                   "VALUES (?, ?, ?, ?, 100, 0, 0, ?, ?)",
                   {driveId, path, name, ext, FileKind::of(ext).rawValue(), isDir});
        return db.lastInsertRowId();
    });
}

std::string AppModelTest::setting(Catalog& catalog, std::string_view key) {
    return catalog.setting(key).value_or("<missing>");
}

} // namespace pebblenook::test

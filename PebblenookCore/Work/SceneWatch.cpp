#include "PebblenookCore/Work/SceneWorker.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace pebblenook {

namespace {

// The analyses that have not ended, abandoned ones included. Never destroyed: an
// analysis may end while the process exits.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;

    void add() {
        std::lock_guard guard(lock);
        ++count;
    }
    void remove() {
        {
            std::lock_guard guard(lock);
            --count;
        }
        ended.notify_all();
    }
};

Running& running() {
    static auto* const all = new Running;
    return *all;
}

} // namespace

bool SceneWorker::FirstAnswer::answer(std::optional<Result> result) {
    {
        std::lock_guard guard(lock_);
        if (answered_) return false;
        answered_ = true;
        result_ = std::move(result);
    }
    changed_.notify_all();
    return true;
}

bool SceneWorker::FirstAnswer::answered() const {
    std::lock_guard guard(lock_);
    return answered_;
}

bool SceneWorker::FirstAnswer::waitFor(std::chrono::milliseconds span) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, span, [this] { return answered_; });
}

std::optional<SceneResult> SceneWorker::FirstAnswer::take() {
    std::lock_guard guard(lock_);
    return std::move(result_);
}

int SceneWorker::analysesRunning() {
    auto& all = running();
    std::lock_guard guard(all.lock);
    return all.count;
}

bool SceneWorker::waitForAnalyses(std::chrono::milliseconds longest) {
    auto& all = running();
    std::unique_lock held(all.lock);
    return all.ended.wait_for(held, longest, [&all] { return all.count == 0; });
}

std::optional<SceneResult> SceneWorker::analyzeWatched(const std::filesystem::path& url,
                                                       std::shared_ptr<ImageClassifier> tags, bool ocr,
                                                       std::shared_ptr<FaceEngine> faces, Work work,
                                                       std::stop_token stop, Measure measure) {
    if (!measure) measure = look;
    const auto beat = std::make_shared<Heartbeat>();
    const auto answer = std::make_shared<FirstAnswer>();
    const auto cancel = std::make_shared<std::stop_source>();

    // The analysis runs on a thread of its own that nobody joins: a read blocked in
    // the kernel must not hold up the loop. It owns everything it touches.
    running().add();
    try {
        std::thread([url, tags = std::move(tags), ocr, faces = std::move(faces), work = std::move(work), beat, answer,
                     token = cancel->get_token()] {
            std::optional<SceneResult> result;
            beat->workHere();
            try {
                result = work ? work(*beat, token) : analyze(url, tags, ocr, beat.get(), faces, token);
            } catch (...) {
            }
            answer->answer(std::move(result));
            running().remove();
        }).detach();
    } catch (const std::system_error&) {
        running().remove();
        return std::nullopt;
    }

    // A stopped caller takes nothing: the analysis is told to stop and left to end.
    const std::stop_callback onStop(stop, [cancel, answer] {
        cancel->request_stop();
        answer->answer(std::nullopt);
    });
    // Progress is a sign from the analysis, or stallWork of its own processor time: a
    // reading in progress is progress. The time limit counts that processor time.
    auto progress = measure(*beat);
    auto touches = beat->touches();
    std::optional<std::string> why;
    bool stalled = false;
    while (!why && !answer->waitFor(watchInterval)) {
        const auto now = measure(*beat);
        if (const auto seen = beat->touches(); seen != touches || now.work - progress.work >= stallWork) {
            touches = seen;
            progress = now;
        }
        const std::chrono::duration<double> idle = now.at - progress.at;
        const std::chrono::duration<double> work = now.work;
        if (idle.count() > stallLimit.load()) {
            why = "no progress for " + Diagnostics::span(stallLimit.load());
            stalled = true;
        } else if (work.count() > clipLimit.load()) {
            why = "took over " + Diagnostics::span(clipLimit.load()) + " of CPU time";
        }
    }
    // The analysis's own answer, or nothing for a caller that stopped.
    if (!why || answer->answered()) return answer->take();

    // What was read is kept. An analysis at work ends at its next frame with the frame in
    // hand; one that stalled is not waited for, its last frame read is taken.
    cancel->request_stop();
    if (!stalled) answer->waitFor(stopWait);
    answer->answer(beat->soFar());
    auto result = answer->take();
    if (result) result->readInPart = std::move(why);
    return result;
}

SceneWorker::Look SceneWorker::look(Heartbeat& beat) { return {std::chrono::steady_clock::now(), beat.ownWork()}; }

} // namespace pebblenook

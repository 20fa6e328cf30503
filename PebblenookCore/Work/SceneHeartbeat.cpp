#include "PebblenookCore/Work/SceneWorker.hpp"

#include <algorithm>

namespace pebblenook {

namespace {

// Brings `kept` up to `now`, a list that only grows: only what is new is copied.
template <class T>
void catchUp(std::vector<T>& kept, const std::vector<T>& now) {
    if (now.size() < kept.size()) kept.clear();
    kept.insert(kept.end(), now.begin() + std::ptrdiff_t(kept.size()), now.end());
}

} // namespace

void SceneWorker::Heartbeat::touch() {
    std::lock_guard guard(lock_);
    ++touches_;
}

std::uint64_t SceneWorker::Heartbeat::touches() const {
    std::lock_guard guard(lock_);
    return touches_;
}

void SceneWorker::Heartbeat::frameRead(const Result& soFar, const std::vector<FoundFace>* faces) {
    std::lock_guard guard(lock_);
    ++touches_;
    ++framesRead_;
    catchUp(soFar_.scenes, soFar.scenes);
    catchUp(soFar_.lines, soFar.lines);
    catchUp(soFar_.textCutShort, soFar.textCutShort);
    soFar_.tagCount = soFar.tagCount;
    soFar_.tagMax = soFar.tagMax;
    soFar_.cameraTags = soFar.cameraTags;
    soFar_.sampled = soFar.sampled;
    soFar_.readUpTo = soFar.readUpTo;
    soFar_.faces = faces ? std::optional(*faces) : soFar.faces;
}

int SceneWorker::Heartbeat::framesRead() const {
    std::lock_guard guard(lock_);
    return framesRead_;
}

SceneResult SceneWorker::Heartbeat::soFar() const {
    std::lock_guard guard(lock_);
    return soFar_;
}

void SceneWorker::Heartbeat::workHere() {
    const auto clock = platform::ProcessorClock::thisThread();
    std::lock_guard guard(lock_);
    thread_ = clock;
}

void SceneWorker::Heartbeat::readingWith(const platform::TextRecognizer* reader) {
    std::lock_guard guard(lock_);
    reader_ = reader;
}

std::chrono::nanoseconds SceneWorker::Heartbeat::ownWork() {
    std::optional<platform::ProcessorClock> thread;
    int reader = 0;
    {
        std::lock_guard guard(lock_);
        thread = thread_;
        if (reader_) reader = reader_->readerId();
    }
    const auto threadTime = thread ? thread->used() : std::nullopt;
    const auto readerTime = reader ? platform::ProcessorClock::process(reader).used() : std::nullopt;
    const auto gained = [](std::chrono::nanoseconds now, std::chrono::nanoseconds seen) {
        return std::max(now - seen, std::chrono::nanoseconds(0));
    };
    // Over a look spent on one reading the thread only waited on its reader, asking it
    // every few milliseconds: that must not hide a reader that does nothing. The first
    // look at a reader counts what the thread did before the reading began.
    if (readerTime && reader == readerSeen_) {
        work_ += gained(*readerTime, readerTimeSeen_);
    } else if (threadTime) {
        work_ += gained(*threadTime, threadSeen_);
    }
    if (threadTime) threadSeen_ = *threadTime;
    readerSeen_ = readerTime ? reader : 0;
    readerTimeSeen_ = readerTime.value_or(std::chrono::nanoseconds(0));
    return work_;
}

} // namespace pebblenook

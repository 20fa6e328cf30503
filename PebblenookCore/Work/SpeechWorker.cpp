#include "PebblenookCore/Work/SpeechWorker.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <algorithm>
#include <system_error>

namespace pebblenook {

namespace {

std::string caseName(SpeechError::Kind kind) {
    switch (kind) {
    case SpeechError::Kind::badDownload: return "badDownload";
    case SpeechError::Kind::modelMissing: return "modelMissing";
    case SpeechError::Kind::modelLoad: return "modelLoad";
    case SpeechError::Kind::stopped: return "stopped";
    }
    return "speech";
}

bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

void SpeechWorker::LastBeat::beat(Date now) {
    std::lock_guard guard(lock_);
    last_ = now;
}

void SpeechWorker::LastBeat::cancel() {
    std::lock_guard guard(lock_);
    if (halt_ == Halt::none) halt_ = Halt::cancelled;
}

bool SpeechWorker::LastBeat::shouldStop(Date now) {
    std::lock_guard guard(lock_);
    if (halt_ != Halt::none) return true;
    if (now - last_ > stallLimit) {
        halt_ = Halt::stalled;
    } else if (now - start_ > limit_) {
        halt_ = Halt::timeLimit;
    }
    return halt_ != Halt::none;
}

SpeechWorker::Halt SpeechWorker::LastBeat::halt() const {
    std::lock_guard guard(lock_);
    return halt_;
}

SpeechWorker::SpeechWorker(std::shared_ptr<Catalog> catalog) : catalog_(std::move(catalog)), clock_(Clock::system()) {}

SpeechWorker::SpeechWorker(std::shared_ptr<Catalog> catalog, Transcriber& transcriber, std::shared_ptr<Clock> clock)
    : catalog_(std::move(catalog)), transcriber_(&transcriber), clock_(std::move(clock)) {}

Transcriber& SpeechWorker::transcriber() {
    if (!transcriber_) transcriber_ = &Transcriber::shared();
    return *transcriber_;
}

std::chrono::duration<double> SpeechWorker::timeLimit(std::optional<double> duration) {
    const std::chrono::duration<double> shortest = shortestTimeLimit;
    if (!duration) return shortest;
    return std::max(std::chrono::duration<double>(2 * *duration), shortest);
}

int SpeechWorker::runBatch(int, std::stop_token stop) {
    if (!catalog_->speechEnabled() || !SpeechModel::isInstalled(catalog_->paths().models()) ||
        !transcriber().hasEngine()) {
        return 0;
    }
    const auto jobs = catalog_->jobs(jobClause, true, 1);
    if (jobs.empty()) return 0;
    const auto& job = jobs.front();
    const auto url = job.url();
    if (url && present(*url)) return transcribe(job, *url, stop);
    return Job::gone(url, job.drive) ? skip(job, "no longer on the drive") : 0;
}

int SpeechWorker::transcribe(const Job& job, const std::filesystem::path& url, std::stop_token stop) {
    if (!job.claim()) return 0;  // let go to a later batch, which reads it
    auto& diagnostics = Diagnostics::shared();
    const Diagnostics::InFlight flight(diagnostics, passName, job.file.path);
    const auto start = clock_->now();
    LastBeat progress(start, timeLimit(job.file.duration));
    std::stop_callback onCancel(stop, [&progress] { progress.cancel(); });

    const auto halted = [&] { return progress.shouldStop(clock_->now()); };
    const auto beat = [&] { progress.beat(clock_->now()); };
    try {
        const auto transcript = transcriber().transcribe(url, halted, beat);
        if (progress.halt() == Halt::cancelled) return 0;
        // What was heard on a drive that went away during the read may be only a part.
        if (!Job::driveThere(job.drive, platform::MountTable::read())) return 0;
        if (!catalog_->storeSpeech(job.file, transcript)) return 0;  // deleted or changed meanwhile
        const std::chrono::duration<double> elapsed = clock_->now() - start;
        if (elapsed > slowNote) {
            diagnostics.note("speech: " + Diagnostics::span(elapsed.count()) + " on " + job.file.path + " (" +
                             std::to_string(std::int64_t(transcript.seconds)) + " s of audio)");
        }
        return 1;
    } catch (const SpeechError& error) {
        if (error.kind() == SpeechError::Kind::modelMissing) return 0;
        if (error.kind() != SpeechError::Kind::stopped) return skip(job, caseName(error.kind()));
        // Only the watchdog's own limits give a file up; a cancelled batch or a
        // transcriber shut down at quit leaves it to do.
        const auto halt = progress.halt();
        if (halt != Halt::stalled && halt != Halt::timeLimit) return 0;
        if (present(url) || Job::gone(url, job.drive)) return skip(job, "could not be finished in time");
        return 0;
    } catch (const std::exception& error) {
        // A read that failed on a drive that went away leaves the file to do.
        if (!Job::driveThere(job.drive, platform::MountTable::read())) return 0;
        return skip(job, error.what());
    }
}

int SpeechWorker::skip(const Job& job, const std::string& reason) {
    Diagnostics::shared().note("speech: skipped (" + reason + "): " + job.file.path);
    try {
        catalog_->setPass("pass_speech", 2, job.file);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace pebblenook

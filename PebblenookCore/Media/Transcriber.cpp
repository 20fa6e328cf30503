#include "PebblenookCore/Media/Transcriber.hpp"

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Platform/AudioFile.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Platform/UserCharacters.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace pebblenook {

using platform::UnicodeText;

namespace {

std::string trimmed(std::string_view text) {
    const auto chars = UnicodeText::decode(text);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && UnicodeText::isWhitespace(chars[begin])) ++begin;
    while (end > begin && UnicodeText::isWhitespace(chars[end - 1])) --end;
    return UnicodeText::encode(std::u32string_view(chars).substr(begin, end - begin));
}

bool enclosed(std::string_view line, char open, char close) {
    return line.size() >= 2 && line.front() == open && line.back() == close;
}

Transcript withoutAudio() { return Transcript{}; }

// At process exit the shared transcriber is stopped before it is destroyed.
std::atomic<bool> exitHookRegistered{false};

} // namespace

Transcriber& Transcriber::shared() {
    static Transcriber instance(CatalogPaths::defaultPaths().models(), SpeechEngine::standard());
    static const bool hooked = (instance.exitHook_ = true);
    (void)hooked;
    return instance;
}

Transcriber::Transcriber(std::filesystem::path models, SpeechEngine::Loader loader, std::shared_ptr<Clock> clock)
    : models_(std::move(models)), loader_(std::move(loader)), clock_(std::move(clock)), lastUse_(clock_->now()),
      timer_([this](std::stop_token stop) { runReleaseTimer(stop); }) {}

Transcriber::~Transcriber() {
    {
        std::lock_guard guard(flagLock_);
        quitting_ = true;
    }
    timer_.request_stop();
    if (timer_.joinable()) timer_.join();
}

bool Transcriber::quitting() const {
    std::lock_guard guard(flagLock_);
    return quitting_;
}

Transcript Transcriber::transcribe(const std::filesystem::path& url, const Stop& stop, const Beat& beat) {
    // A build without a speech engine has, in effect, no model to run.
    if (!loader_ || !SpeechModel::isInstalled(models_)) throw SpeechError::modelMissing();
    if (quitting()) throw SpeechError::stopped();

    std::optional<platform::AudioFile> audio;
    try {
        audio.emplace(url);
    } catch (const std::system_error&) {
        throw;  // a failed read, not a file without sound
    } catch (const platform::RegularFile::NotRegular&) {
        throw;
    } catch (const std::runtime_error&) {
        return withoutAudio();  // content FFmpeg does not know has no audio track it could read
    }
    if (audio->streams() == 0) return withoutAudio();

    const Stop stopping = [this, &stop] { return quitting() || (stop && stop()); };
    return queue_.sync([&] { return run(*audio, stopping, beat); });
}

SpeechEngine& Transcriber::context() {
    if (engine_) return *engine_;
    engine_ = loader_(SpeechModel::whisperURL(models_));
    if (!engine_) throw SpeechError::modelLoad();
    if (exitHook_ && !exitHookRegistered.exchange(true)) {
        std::atexit([] { Transcriber::shared().shutdown(exitTimeout); });
    }
    scheduleRelease();
    return *engine_;
}

Transcript Transcriber::run(platform::AudioFile& audio, const Stop& stop, const Beat& beat) {
    try {
        auto& engine = context();
        if (chunk_.capacity() < chunkSamples) chunk_.reserve(chunkSamples);
        chunk_.clear();
        Transcript transcript;
        transcript.hasAudio = true;
        std::size_t consumed = 0;

        const auto transcribeChunk = [&] {
            if (stop()) throw SpeechError::stopped();
            auto result = whisperRun(engine, chunk_, stop, beat);
            if (transcript.language.empty()) transcript.language = std::move(result.language);
            const double offset = double(consumed) / sampleRate;
            for (auto& segment : result.segments) {
                segment.t0 += offset;
                segment.t1 += offset;
                transcript.segments.push_back(std::move(segment));
            }
            consumed += chunk_.size();
            chunk_.clear();
        };

        std::vector<float> block;
        while (audio.read(block)) {
            if (stop()) throw SpeechError::stopped();
            std::size_t offset = 0;
            while (offset < block.size()) {
                const auto take = std::min(block.size() - offset, chunkSamples - chunk_.size());
                chunk_.insert(chunk_.end(), block.begin() + std::ptrdiff_t(offset),
                              block.begin() + std::ptrdiff_t(offset + take));
                offset += take;
                if (chunk_.size() == chunkSamples) transcribeChunk();
            }
            if (beat) beat();
        }
        // What was heard before the failure is kept; the caller tells a drive that went
        // away during the read, whose file stays to do, from a damaged file.
        if (audio.failure()) {
            Diagnostics::shared().note("speech: audio read failed: " +
                                       (audio.failure()->empty() ? std::string("?") : *audio.failure()));
        }
        if (!chunk_.empty()) transcribeChunk();

        transcript.segments = cleaned(transcript.segments);
        transcript.seconds = double(consumed) / sampleRate;
        lastUse_ = clock_->now();
        return transcript;
    } catch (...) {
        chunk_.clear();
        lastUse_ = clock_->now();
        throw;
    }
}

Transcriber::Chunk Transcriber::whisperRun(SpeechEngine& engine, std::span<const float> samples, const Stop& stop,
                                           const Beat& beat) {
    SpeechEngine::Settings settings;
    settings.threads = threadCount(std::thread::hardware_concurrency());
    settings.vadModel = models_ / SpeechModel::vadFile;
    const auto run = engine.transcribe(samples, settings, SpeechEngine::Hooks{stop, beat});
    if (stop()) throw SpeechError::stopped();
    Chunk chunk;
    if (run.code != 0) {
        Diagnostics::shared().note("speech: whisper returned " + std::to_string(run.code));
        return chunk;
    }
    for (const auto& segment : run.segments) {
        if (!segment.text) continue;
        auto text = trimmed(*segment.text);
        if (!keep(text, segment.noSpeech)) continue;
        chunk.segments.push_back({double(segment.t0) / 100, double(segment.t1) / 100, std::move(text)});
    }
    chunk.language = run.language.value_or(std::string());
    return chunk;
}

void Transcriber::shutdown(double timeout) {
    {
        std::lock_guard guard(flagLock_);
        quitting_ = true;
    }
    auto freed = std::make_shared<std::stop_source>();
    queue_.post([this, freed] {
        engine_.reset();
        freed->request_stop();
    });
    // The wait ends early when the model has been freed.
    if (clock_->sleepUntil(clock_->now() + std::chrono::duration<double>(timeout), freed->get_token())) {
        Diagnostics::shared().note("speech: still busy at quit");
    }
}

void Transcriber::unload() {
    queue_.sync([this] { engine_.reset(); });
}

bool Transcriber::loaded() {
    return queue_.sync([this] { return engine_ != nullptr; });
}

// --- Idle release

void Transcriber::scheduleRelease() {
    std::lock_guard guard(timerLock_);
    releaseAt_ = clock_->now() + releaseCheck;
    timerWake_.request_stop();
}

void Transcriber::releaseIfIdle() {
    if (!engine_) return;
    if (clock_->now() - lastUse_ >= idleRelease) {
        engine_.reset();
    } else {
        scheduleRelease();
    }
}

void Transcriber::runReleaseTimer(std::stop_token stop) {
    // Always asleep on the clock, far ahead when no test is due, so a test's
    // clock sees the timer the same whether or not a model is loaded.
    constexpr std::chrono::hours idle{24 * 365};
    while (!stop.stop_requested()) {
        std::stop_source wake;
        Date deadline;
        {
            std::lock_guard guard(timerLock_);
            timerWake_ = wake;
            deadline = releaseAt_.value_or(clock_->now() + idle);
        }
        std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
        if (!clock_->sleepUntil(deadline, wake.get_token())) continue;
        std::lock_guard guard(timerLock_);
        if (releaseAt_ && *releaseAt_ <= clock_->now()) {
            releaseAt_.reset();
            queue_.post([this] { releaseIfIdle(); });
        }
    }
}

// --- Filters

const std::set<std::string, std::less<>>& Transcriber::madeUp() {
    static const std::set<std::string, std::less<>> phrases = {
        "thank you", "thank you.", "thanks for watching", "thanks for watching!", "thank you for watching",
        "thank you for watching.", "please subscribe", "subscribe", "you", "bye", "bye.", "okay.", "so",
        "[music]", "(music)", "[applause]", "[blank_audio]", "[ silence ]", "[silence]", "(silence)",
        "[no audio]", "[inaudible]", "\u266A", "\u266A\u266A", "...", "\u2026",
        "subtitles by the amara.org community",
    };
    return phrases;
}

bool Transcriber::keep(std::string_view text, float noSpeech) {
    const auto line = UnicodeText::lowercased(trimmed(text));
    if (line.empty()) return false;
    if (madeUp().contains(line)) return false;
    const auto chars = UnicodeText::decode(line);
    if (std::none_of(chars.begin(), chars.end(),
                     [](char32_t c) { return UnicodeText::isLetter(c) || UnicodeText::isNumeric(c); })) {
        return false;
    }
    if (enclosed(line, '[', ']') || enclosed(line, '(', ')')) return false;
    const bool isShort = platform::firstUserCharacters(line, shortLine).size() == line.size();
    return !(noSpeech > noSpeechLimit && isShort);
}

std::vector<SpeechSegment> Transcriber::cleaned(const std::vector<SpeechSegment>& segments) {
    std::vector<SpeechSegment> out;
    std::optional<std::string> last;
    int repeats = 0;
    for (const auto& segment : segments) {
        auto lower = UnicodeText::lowercased(segment.text);
        if (last && lower == *last) {
            if (++repeats == 1) out.push_back(segment);
            continue;
        }
        out.push_back(segment);
        last = std::move(lower);
        repeats = 0;
    }
    return out;
}

int Transcriber::threadCount(unsigned processors) {
    if (processors >= 8) return 4;
    if (processors >= 4) return int(processors / 2);
    return 2;
}

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Catalog/Job.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Media/SceneResult.hpp"
#include "PebblenookCore/Platform/ProcessorClock.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pebblenook {

class Catalog;
class FaceEngine;
class ImageClassifier;

// The "scenes" pass: cuts each video of a mounted drive with tags or OCR on into
// scenes with their tags, on-screen text and pictures, two videos at a time, each
// under a watchdog that ends a read that stalls or works too long, keeping what it
// read, without holding up the loop. The analysis and its watchdog also serve the
// faces pass.
class SceneWorker : public Worker {
public:
    using Result = SceneResult;
    using Scene = SceneResult::Scene;

    static constexpr std::string_view passName = "scenes";
    // Videos analysed side by side in one batch.
    static constexpr int concurrency = 2;
    // Sampling: at most maxSamples frames, never closer than minInterval seconds.
    static constexpr double minInterval = 2.0;
    static constexpr int maxSamples = 240;
    // Clips this short (seconds) or shorter are not sampled.
    static constexpr double shortestClip = 0.3;
    // Longer side of a sampled frame and of a scene picture, in pixels.
    static constexpr int frameSide = 960;
    static constexpr int sceneImageSide = 240;
    // Scenes of one video that keep a picture.
    static constexpr std::size_t maxSceneImages = 40;
    // Tags of one frame: at least this confident, at most this many.
    static constexpr float tagFloor = 0.3f;
    static constexpr std::size_t tagsPerFrame = 8;
    // Recognised lines below this confidence are dropped.
    static constexpr float textFloor = 0.5f;
    // Tag sets less similar than this to the scene's opening set start a new scene.
    static constexpr double cutSimilarity = 0.5;
    // Analyses longer than this (seconds) are noted in the log.
    static constexpr double slowNote = 60;
    // How often the watchdog looks at an analysis.
    static constexpr std::chrono::milliseconds watchInterval{500};
    // Seconds an analysis may go without a sign of progress, and seconds of processor
    // time its own work may take in all (its thread's and its text reader's), so that a
    // busy machine reads what a quiet one reads; read afresh at every look.
    static inline std::atomic<double> stallLimit{120.0};
    static inline std::atomic<double> clipLimit{900.0};
    // Processor time of its own work that counts as progress without a frame: a reading
    // of a page takes many seconds, a decoder blocked in the kernel or a reader that does
    // nothing uses none.
    static constexpr std::chrono::seconds stallWork{1};
    // How long an analysis ended by its time limit is given to finish the frame in hand
    // (a reading hears the stop within a second) before what it had read is taken.
    static constexpr std::chrono::seconds stopWait{10};
    // Whether a frame in which no dark-on-light line was read is read once more
    // inverted, for light captions on a darker picture. Read at every frame; the
    // benchmark turns it off to compare with the single reading.
    static inline std::atomic<bool> readInverted{true};
    // The most CPU time of its own the text of one frame is read for (in milliseconds).
    // Read at every frame; tests make it small.
    static inline std::atomic<std::int64_t> textBoundMilliseconds{platform::TextRecognizer::defaultBound.count()};
    // Readings of one frame's text that may end their reader, each after the first with a
    // fresh one; a frame that ends its last is noted like one its bound cut short.
    static constexpr int frameReaderTries = 2;
    // Whether dark captions in a light box over a darker picture are read from the box
    // cut out. Read at every frame; the benchmark turns it off to compare.
    static inline std::atomic<bool> readBoxes{true};

    // What the watchdog sees of an analysis: its signs of progress, the frames it has read
    // so far (so that what was read survives a decoder that never returns), and where its
    // own work runs, its thread and the text reader it reads with.
    class Heartbeat {
    public:
        // A sign of progress.
        void touch();
        std::uint64_t touches() const;
        // A frame was read: `soFar` is the result until now, `faces` the faces gathered
        // when they are not in it yet. Scenes, lines and cut-short frames only grow.
        void frameRead(const Result& soFar, const std::vector<FoundFace>* faces = nullptr);
        int framesRead() const;
        // The result as of the last frame read.
        Result soFar() const;
        // The analysis works on the calling thread from now on.
        void workHere();
        // The recogniser the analysis reads text with, or none between readings. It must
        // outlive its time here.
        void readingWith(const platform::TextRecognizer* reader);
        // The processor time the analysis has spent on its own work so far: its thread's,
        // but its reader's over a look spent waiting on one reading. For one watcher,
        // which calls it once a look.
        std::chrono::nanoseconds ownWork();

    private:
        mutable std::mutex lock_;
        std::uint64_t touches_ = 0;
        int framesRead_ = 0;
        Result soFar_;
        std::optional<platform::ProcessorClock> thread_;
        const platform::TextRecognizer* reader_ = nullptr;
        // The watcher's own: what it saw at its last look.
        std::chrono::nanoseconds work_{0};
        std::chrono::nanoseconds threadSeen_{0};
        int readerSeen_ = 0;
        std::chrono::nanoseconds readerTimeSeen_{0};
    };

    // One look of the watchdog at an analysis: the time on its clock, and the processor
    // time the analysis has spent on its own work so far.
    struct Look {
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds work{0};
    };
    // How the watchdog looks at an analysis; tests give their own clock and measure.
    using Measure = std::function<Look(Heartbeat&)>;
    // The steady clock and the analysis's own processor time.
    static Look look(Heartbeat& beat);

    // Holds the first answer of the analysis or the watchdog; later ones are dropped.
    class FirstAnswer {
    public:
        // True when this was the first answer.
        bool answer(std::optional<Result> result);
        bool answered() const;
        // Waits up to `span` for the first answer.
        bool waitFor(std::chrono::milliseconds span);
        // The first answer; call once, after it came.
        std::optional<Result> take();

    private:
        mutable std::mutex lock_;
        std::condition_variable changed_;
        bool answered_ = false;
        std::optional<Result> result_;
    };

    // Runs in place of analyze() under the watchdog (tests and other passes).
    using Work = std::function<Result(Heartbeat&, std::stop_token)>;
    // The image classifier when one is installed, else none: then frames get no tags.
    using ClassifierSource = std::function<std::shared_ptr<ImageClassifier>()>;
    // Hands the faces of one video to the faces subsystem, with the catalogue's face data
    // count taken before the video was read; throws when they cannot be stored.
    using FaceStore = std::function<void(const FileRecord& file, const std::vector<FoundFace>&, std::uint64_t generation)>;

    // Stands in for analyze() on one video (tests: a read that stalls).
    using Analysis = std::function<Result(const std::filesystem::path&, Heartbeat&, std::stop_token)>;

    struct Tools {
        ClassifierSource classifier;
        // None: no faces are gathered, since nothing would keep them.
        FaceStore storeFaces;
        // None: analyze().
        Analysis analysis;
        // None: look().
        Measure measure;
    };

    explicit SceneWorker(std::shared_ptr<Catalog> catalog, Tools tools = {});

    std::string name() const override { return std::string(passName); }
    // At most two videos, whatever the limit; returns how many had their outcome
    // written. Only a failed job query is thrown.
    int runBatch(int limit, std::stop_token stop) override;
    // The scene pictures of `result` written as JPEGs, for Catalog::storeScenes to put in
    // place; a picture that cannot be written is left out.
    static StagedPictures stagePictures(const CatalogPaths& paths, const FileRecord& file, const Result& result);

    // The analysis of one video under the watchdog. One that made no progress for
    // stallLimit or whose own work passed clipLimit is told to stop, and what it read
    // until then is returned with readInPart saying why; one that stalled is not waited
    // for, it ends at its next read or frame. None when `stop` was requested.
    static std::optional<Result> analyzeWatched(const std::filesystem::path& url, std::shared_ptr<ImageClassifier> tags,
                                                bool ocr, std::shared_ptr<FaceEngine> faces, Work work = {},
                                                std::stop_token stop = {}, Measure measure = {});
    // Samples the video and cuts it into scenes: tags from `tags` (none: no tags),
    // on-screen text when `ocr`, faces into a collector when `faces` is given. Never
    // throws: what cannot be read shrinks the result. After `stop` the result holds
    // what was gathered so far. `beat` is shown each frame read and each reading.
    static Result analyze(const std::filesystem::path& url, std::shared_ptr<ImageClassifier> tags, bool ocr,
                          Heartbeat* beat, std::shared_ptr<FaceEngine> faces, std::stop_token stop = {});
    // The times analyze() samples in a clip of `duration` seconds, and the spacing.
    static std::pair<std::vector<double>, double> sampleTimes(double duration);

    // Drone, action-camera and 360-camera words from metadata entries (key, value)
    // and the file's name.
    static std::vector<std::string> cameraTags(const std::vector<std::pair<std::string, std::string>>& metadata,
                                               std::string_view filename);
    // Lines recognised with at least textFloor confidence, without marks at their ends
    // that no text holds, each that reads like text read again from the band of rows
    // around it (so that a patch of the picture beside its last letters cannot cut
    // them off; the words it adds must be read with confidence), each once (a line read
    // again where another's letters lie is dropped), joined by line feeds; "" for a
    // picture under 32 pixels. Dark captions in a light box over a darker picture are
    // read from the box cut out (CaptionBox), in place of what the whole picture gave
    // there. When none of the lines reads like text, the
    // lines of the inverted picture instead (light text on dark). Throws what the
    // recogniser throws: its OverBound, when the frame's reading passed textBound,
    // holds the lines above read before. After `stop` the text may be cut short.
    static std::string recognizeFast(const platform::Picture& picture, platform::TextRecognizer& recognizer,
                                     std::stop_token stop = {});
    // A recognised line that reads like words rather than noise.
    static bool looksLikeText(std::string_view line);
    static double jaccard(const std::set<std::string>& a, const std::set<std::string>& b);
    // Made smaller to fit `maxSide`, never larger; none when it cannot be made.
    static std::optional<platform::Picture> scaled(const platform::Picture& picture, int maxSide);
    // "m:ss" below an hour, else "h:mm:ss", rounded down to whole seconds.
    static std::string timecode(double seconds);

    // Analyses started by analyzeWatched() that have not ended yet, abandoned ones included.
    static int analysesRunning();
    // Waits up to `longest` until no analysis runs; true when none does. An analysis
    // told to stop ends at its next frame, so a loop that stopped can wait for its
    // own before the process goes on to end.
    static bool waitForAnalyses(std::chrono::milliseconds longest);

private:
    int process(const Job& job, std::stop_token stop);
    // Marks the video done without scenes; 1 when that was written.
    int skip(const Job& job, const std::string& reason);

    std::shared_ptr<Catalog> catalog_;
    Tools tools_;
};

} // namespace pebblenook

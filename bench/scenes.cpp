// The scene pass on one minute of 1080p H.264 (30 frames a second, Debian
// ffmpeg's default key-frame spacing, captions that change every 10 s): seconds
// of scan per minute of video for one worker, sampling frames for the tags (a
// classifier that answers at once, since no model is installed here) and with the
// on-screen text read by Tesseract as well (target at most 15 s per minute of video,
// printed as a ratio), with the processor time of all the scan's threads, and beside
// them the floor of decoding every frame of the same minute with ffmpeg on one
// thread. The text reading that also turns over frames without dark text, and that
// with the reading of captions in a light box as well, are compared, in the same run,
// with the single reading, on this clip and on the same picture without captions
// (every frame read twice). Last, 17 s of 4K at 60 frames a
// second with six white captions in a translucent black box over a moving gradient of
// given colours (left to it, the gradient draws its colours at random on every run), each
// on screen 2 or 3 s: the seconds of its scan, how many captions were read and how many
// scenes hold other text than one caption as it stands. Beside them, the frames of the
// scan's sampled times taken from the key frame before each time (the frame nearest to
// it) and from the key frame after it (the first key frame within half a step, what
// the scan took on clips with a key frame every second), alternating on one clip: the
// minute above and a camera's minute of 1080p at 29.97 frames a second with a key frame
// every second.
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/VideoFrames.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace pebblenook;

namespace {

constexpr int fixtureSeconds = 60;
constexpr double targetSecondsPerMinute = 15;

// The run's own folder of clips, removed when the run ends.
const std::filesystem::path& fixtureFolder() {
    static const struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("pebblenook-bench-scenes-" + std::to_string(getpid()));
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

std::filesystem::path makeFixture(const std::string& name, const std::string& filters,
                                  const std::string& source = "testsrc2=s=1920x1080:r=30:d=" +
                                                              std::to_string(fixtureSeconds),
                                  const std::string& preset = "veryfast",
                                  const std::vector<std::string>& options = {}) {
    const auto& folder = fixtureFolder();
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    std::vector<std::string> arguments{"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source};
    if (!filters.empty()) arguments.insert(arguments.end(), {"-vf", filters});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", preset});
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", path.string()});
    const auto made = platform::ChildProcess::run("/usr/bin/ffmpeg", arguments, std::chrono::minutes(10));
    if (!made || made->exitStatus != 0) {
        std::fprintf(stderr, "ffmpeg could not make the fixture\n");
        std::exit(1);
    }
    return path;
}

std::filesystem::path fixture() {
    static const std::filesystem::path file = [] {
        std::string captions;
        for (int i = 0; i < fixtureSeconds / 10; ++i) {
            if (!captions.empty()) captions += ",";
            captions += "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=72:"
                        "fontcolor=black:box=1:boxcolor=white:x=(w-tw)/2:y=h-200:text='Chapter " +
                        std::to_string(i + 1) + " of the harbour tour':enable='gte(t," + std::to_string(i * 10) +
                        ")*lt(t," + std::to_string(i * 10 + 10) + ")'";
        }
        return makeFixture("minute.mp4", captions);
    }();
    return file;
}

std::filesystem::path textlessFixture() {
    static const std::filesystem::path file = makeFixture("textless.mp4", "");
    return file;
}

std::filesystem::path cameraFixture() {
    static const std::filesystem::path file =
        makeFixture("camera.mp4", "", "testsrc2=s=1920x1080:r=30000/1001:d=" + std::to_string(fixtureSeconds),
                    "veryfast", {"-g", "30"});
    return file;
}

struct Caption {
    const char* text;
    double from, to;
};
constexpr Caption uhdCaptions[] = {
    {"Harbour lights at dusk", 0.3, 2.3}, {"Fishing boats return home", 2.3, 5.3},
    {"Market opens early", 6.3, 8.3},     {"Bridge over the river", 8.3, 10.3},
    {"Castle on the hill", 10.3, 13.3},   {"Garden in the spring", 14.3, 16.3},
};

std::filesystem::path uhdFixture() {
    static const std::filesystem::path file = [] {
        std::string captions;
        for (const auto& c : uhdCaptions) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "between(t,%.1f,%.1f)", c.from, c.to);
            if (!captions.empty()) captions += ",";
            captions += std::string("drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=144:"
                                    "fontcolor=white:box=1:boxcolor=black@0.5:boxborderw=24:x=(w-tw)/2:y=h-300:text='") +
                        c.text + "':enable='" + shown + "'";
        }
        return makeFixture("uhd.mp4", captions,
                           "gradients=s=3840x2160:r=60:d=17:speed=0.02:c0=0x203860:c1=0xC08040:seed=1", "ultrafast");
    }();
    return file;
}

// This process's CPU time and its children's: the text readers it keeps running, and
// those it ended and reaped.
double processCpuSeconds() {
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
        // After the command in parentheses: state, parent, then nine more, user and system time.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state, skipped;
        long parent = 0;
        fields >> state >> parent;
        for (int i = 0; i < 9; ++i) fields >> skipped;
        unsigned long long user = 0, system = 0;
        if (parent == getpid() && fields >> user >> system) total += double(user + system) / tick;
    }
    return total;
}

// Answers at once, so only the pass's own work is measured.
class InstantClassifier final : public ImageClassifier {
public:
    std::vector<TagLabel> classify(const platform::Picture&, float, std::size_t) override { return {{"test", 0.9f}}; }
};

void scan(benchmark::State& state, bool ocr) {
    const auto file = fixture();
    const auto classifier = std::make_shared<InstantClassifier>();
    double spent = 0;
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto result = SceneWorker::analyze(file, classifier, ocr, nullptr, nullptr);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
        frames = result.sampled;
        benchmark::DoNotOptimize(result.scenes.size());
    }
    const double minutes = double(state.iterations()) * fixtureSeconds / 60.0;
    state.counters["scan_s_per_video_min"] = spent / minutes;
    // The decoder's threads and the text readers included: the work itself, whatever else the machine runs.
    state.counters["cpu_s_per_video_min"] = cpu / minutes;
    state.counters["x_target"] = spent / minutes / targetSecondsPerMinute;
    state.counters["frames"] = frames;
}

// Every frame of the minute decoded and thrown away by ffmpeg on one thread.
void decodeFloor(benchmark::State& state) {
    const auto file = fixture();
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto decoded = platform::ChildProcess::run(
            "/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-threads", "1", "-i", file.string(), "-f", "null", "-"},
            std::chrono::minutes(10));
        if (!decoded || decoded->exitStatus != 0) state.SkipWithError("ffmpeg could not decode the fixture");
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["decode_s_per_video_min"] = spent / (double(state.iterations()) * fixtureSeconds / 60.0);
}

void framesAndTags(benchmark::State& state) { scan(state, false); }
void framesTagsAndText(benchmark::State& state) { scan(state, true); }

// The scan with the single dark-on-light reading, with the inverted one after it, and
// with that and the reading of captions in a light box too (the scan as it runs),
// alternating on one clip; `ratio` is the second's time over the first's, `boxes_ratio`
// the third's over the second's and `x_single` the third's over the first's (of the
// processor time too).
void textReadBothWays(benchmark::State& state, const std::filesystem::path& file) {
    const auto classifier = std::make_shared<InstantClassifier>();
    struct Way {
        bool inverted, boxes;
    };
    constexpr Way ways[] = {{false, false}, {true, false}, {true, true}};
    double spent[3] = {0, 0, 0};
    double cpu[3] = {0, 0, 0};
    for (auto _ : state) {
        for (std::size_t way = 0; way < 3; ++way) {
            SceneWorker::readInverted = ways[way].inverted;
            SceneWorker::readBoxes = ways[way].boxes;
            const double cpuStart = processCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            const auto result = SceneWorker::analyze(file, classifier, true, nullptr, nullptr);
            spent[way] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu[way] += processCpuSeconds() - cpuStart;
            benchmark::DoNotOptimize(result.scenes.size());
        }
    }
    SceneWorker::readInverted = true;
    SceneWorker::readBoxes = true;
    const double minutes = double(state.iterations()) * fixtureSeconds / 60.0;
    state.counters["single_s_per_video_min"] = spent[0] / minutes;
    state.counters["inverted_too_s_per_video_min"] = spent[1] / minutes;
    state.counters["boxes_too_s_per_video_min"] = spent[2] / minutes;
    state.counters["ratio"] = spent[1] / spent[0];
    state.counters["boxes_ratio"] = spent[2] / spent[1];
    state.counters["x_single"] = spent[2] / spent[0];
    // The same of the processor time, which the rest of a busy machine leaves as it is.
    state.counters["boxes_cpu_ratio"] = cpu[2] / cpu[1];
    state.counters["x_single_cpu"] = cpu[2] / cpu[0];
}

void captionedTextBothWays(benchmark::State& state) { textReadBothWays(state, fixture()); }
void textlessTextBothWays(benchmark::State& state) { textReadBothWays(state, textlessFixture()); }

// The 4K clip's captions read by the scan, each at a scene within its time on screen.
void uhdCaptionsRead(benchmark::State& state) {
    const auto file = uhdFixture();
    double spent = 0;
    int read = 0;
    int other = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = SceneWorker::analyze(file, nullptr, true, nullptr, nullptr);
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        read = 0;
        for (const auto& c : uhdCaptions) {
            read += std::any_of(result.scenes.begin(), result.scenes.end(), [&](const SceneWorker::Scene& scene) {
                return scene.t >= c.from && scene.t <= c.to && scene.text.find(c.text) != std::string::npos;
            });
        }
        // Scenes whose text is not one caption as it stands: misread, or a caption twice.
        other = int(std::count_if(result.scenes.begin(), result.scenes.end(), [](const SceneWorker::Scene& scene) {
            return std::none_of(std::begin(uhdCaptions), std::end(uhdCaptions),
                                [&](const Caption& c) { return scene.text == c.text; });
        }));
    }
    state.counters["scan_s"] = spent / double(state.iterations());
    state.counters["captions"] = std::size(uhdCaptions);
    state.counters["captions_read"] = read;
    state.counters["scenes_not_a_caption"] = other;
}

// The sampled frames of `file` decoded from the key frame after each time and from the
// key frame before it, alternating; `ratio` is the second's time over the first's.
void keyFrameAfterOrBefore(benchmark::State& state, const std::filesystem::path& file) {
    double spent[2] = {0, 0};
    int frames = 0;
    for (auto _ : state) {
        for (const bool nearest : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            platform::VideoFrames video(file);
            const auto [times, step] = SceneWorker::sampleTimes(video.duration().value_or(0));
            frames = 0;
            for (const double t : times) frames += video.frame(t, step / 2, SceneWorker::frameSide, nearest).has_value();
            spent[nearest] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double minutes = double(state.iterations()) * fixtureSeconds / 60.0;
    state.counters["key_after_s_per_video_min"] = spent[0] / minutes;
    state.counters["key_before_s_per_video_min"] = spent[1] / minutes;
    state.counters["ratio"] = spent[1] / spent[0];
    state.counters["frames"] = frames;
}

void minuteKeyFrameAfterOrBefore(benchmark::State& state) { keyFrameAfterOrBefore(state, fixture()); }
void cameraKeyFrameAfterOrBefore(benchmark::State& state) { keyFrameAfterOrBefore(state, cameraFixture()); }

} // namespace

BENCHMARK(framesAndTags)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(framesTagsAndText)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(captionedTextBothWays)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(textlessTextBothWays)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(decodeFloor)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(uhdCaptionsRead)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(minuteKeyFrameAfterOrBefore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(cameraKeyFrameAfterOrBefore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"
#include "Support/SpecialFiles.hpp"
#include "Support/ZipFixture.hpp"
#include "Work/SceneWatchLimits.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Quitting must never wait on a read: the scheduler's end returns within 2 s,
// whatever its passes were doing. Sanitizers slow every step several times over, and a
// loaded machine more; a quit that waits on a read still shows as one that never ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto quitLimit = 30s;
#else
constexpr auto quitLimit = 2s;
#endif

// Fails the test when the scheduler's end has not returned within quitLimit, and
// ends the process with a message when it never does (a hang would otherwise end
// only at the test runner's time-out, and say nothing).
class QuitWatchdog {
public:
    QuitWatchdog()
        : thread_([this](std::stop_token stop) {
              std::unique_lock held(lock_);
              if (changed_.wait_for(held, stop, quitLimit, [] { return false; })) return;
              if (stop.stop_requested()) return;
              ADD_FAILURE() << "quitting took longer than " << quitLimit.count() << " s";
              if (!changed_.wait_for(held, stop, 120s, [] { return false; }) && !stop.stop_requested()) {
                  std::fputs("quitting never returned\n", stderr);
                  std::abort();
              }
          }) {}

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::jthread thread_;
};

void truncateTo(const fs::path& file, double share) {
    fs::resize_file(file, std::uintmax_t(double(fs::file_size(file)) * share));
}

class HostileDrive : public WorkerFixture {
protected:
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    FakeSysfs sysfs;  // on mains power, never too hot
    ScriptedSpeechEngine engine;
    std::shared_ptr<FakeClock> speechClock = std::make_shared<FakeClock>();
    Transcriber transcriber{catalog->paths().models(), engine.loader(), speechClock};

    void SetUp() override {
        WorkerFixture::SetUp();
        Diagnostics::shared().attach(dir.path(), "test");
        ScriptedSpeechEngine::installModels(catalog->paths().models());
        catalog->setSpeechEnabled(true);
    }
    void TearDown() override {
        transcriber.shutdown(5);
        waitForAnalysesToEnd();
        // A quit leaves a batch that reads on past its bound; on a loaded machine it can still
        // be reading as the test program exits, and with it the libraries the batch uses.
        EXPECT_TRUE(Scheduler::waitForBatches(std::chrono::minutes(5))) << "a batch left reading did not end";
    }

    void makeTree() {
        makePipe(onDisk("notes.txt"));
        makePipe(onDisk("movie.mp4"));
        makeSocket(onDisk("talk.m4a"));
        if (!makeDevice(onDisk("photo.jpg"))) std::cout << "[ note ] not root: no device node in the tree\n";
        // Two sparse files of 2 GB: the same size sends them through the hash pass too.
        for (const char* name : {"sparse.mov", "sparse copy.mov"}) {
            std::ofstream(onDisk(name)).close();
            fs::resize_file(onDisk(name), 2ULL << 30);
        }

        disk.write("cut.pdf", textPDF({"Truncated page one", "Truncated page two"}));
        truncateTo(onDisk("cut.pdf"), 0.5);
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1", "-frames:v", "1", onDisk("cut.jpg").string()});
        truncateTo(onDisk("cut.jpg"), 0.6);
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3", "-f", "lavfi", "-i",
                "sine=duration=3", "-shortest", "-c:v", "libx264", "-c:a", "aac", onDisk("cut.mp4").string()});
        truncateTo(onDisk("cut.mp4"), 0.5);
        ffmpeg({"-f", "lavfi", "-i", "sine=duration=4", "-c:a", "aac", onDisk("cut.m4a").string()});
        truncateTo(onDisk("cut.m4a"), 0.5);
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1", "-frames:v", "1", onDisk("live.jpg").string()});
        disk.write("live.txt", "the first version of a file rewritten while it is read");
    }

    // The standard passes, the speech pass on the scripted engine in place of the
    // speech library Debian lacks.
    Scheduler::Workers workers() {
        auto all = standardWorkers(catalog);
        std::replace_if(
            all.begin(), all.end(), [](const auto& worker) { return worker->name() == "speech"; },
            std::make_shared<SpeechWorker>(catalog, transcriber, speechClock));
        return all;
    }

    std::unique_ptr<Scheduler> scheduler(const Scheduler::Workers& passes) {
        return std::make_unique<Scheduler>(catalog, passes, Clock::system(), platform::PowerState(sysfs.root()),
                                           Diagnostics::shared());
    }

    static std::string zipBombPart() {
        std::string part = "<w:document xmlns:w=\"w\"><w:body>";
        for (int i = 0; i < 2'000'000; ++i) part += "<w:p/>";
        return part + "</w:body></w:document>";
    }

    // Ends the scheduler as quitting does, under the watchdog; the seconds it took.
    static double quit(std::unique_ptr<Scheduler> running) {
        const auto asked = SteadyClock::now();
        {
            const QuitWatchdog watchdog;
            running.reset();
        }
        return std::chrono::duration<double>(SteadyClock::now() - asked).count();
    }

    // Files some reading pass has still to do.
    std::int64_t toDo() {
        return count("SELECT COUNT(*) FROM files WHERE is_dir = 0 AND (pass_thumb = 0 OR pass_text = 0 OR "
                     "pass_ocr = 0 OR pass_tags = 0 OR pass_vec = 0 OR pass_meta = 0 OR pass_scene = 0 OR "
                     "pass_speech = 0 OR pkg IN (1, 3) OR (hash IS NULL AND size >= 262144 AND EXISTS "
                     "(SELECT 1 FROM files o WHERE o.size = files.size AND o.is_dir = 0 AND o.id <> files.id)))");
    }
};

// Rewrites a file under its name, again and again, while the passes read it.
class Rewriter {
public:
    explicit Rewriter(fs::path folder)
        : thread_([folder = std::move(folder)](std::stop_token stop) {
              const auto jpeg = [&] {
                  std::ifstream in(folder / "live.jpg", std::ios::binary);
                  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
              }();
              for (int turn = 0; !stop.stop_requested(); ++turn) {
                  {
                      std::ofstream(folder / ".live.jpg.new", std::ios::binary)
                          << jpeg.substr(0, jpeg.size() - std::size_t(turn % 7));
                      std::ofstream(folder / ".live.txt.new")
                          << "version " << turn << " of a file rewritten while it is read";
                  }
                  std::error_code ignored;
                  fs::rename(folder / ".live.jpg.new", folder / "live.jpg", ignored);
                  fs::rename(folder / ".live.txt.new", folder / "live.txt", ignored);
                  std::this_thread::sleep_for(3ms);
              }
          }) {}

private:
    std::jthread thread_;
};

TEST_F(HostileDrive, EveryPassGoesThroughItAndQuittingNeverWaitsOnARead) {
    makeTree();
    Indexer(catalog).fastLane(drive, disk.path());
    ASSERT_GT(toDo(), 0);
    const auto passes = workers();
    // The text engines load once per run, whatever is read; the first batch of the
    // text-in-pictures pass loads them here rather than in a measured moment.
    const auto ocr = std::find_if(passes.begin(), passes.end(), [](const auto& pass) { return pass->name() == "ocr"; });
    ASSERT_NE(ocr, passes.end());
    (*ocr)->runBatch(OCRWorker::defaultConcurrency, {});

    // Quit at moments spread over the work: at once, and after a growing while.
    const std::vector<std::chrono::milliseconds> moments = {0ms, 5ms, 20ms, 50ms, 100ms, 200ms, 400ms, 800ms, 1500ms};
    std::vector<double> quits;
    double longestQuit = 0;
    std::string longestDuring;
    {
        const Rewriter rewriter(disk.path());
        for (std::size_t round = 0; round < 60 && toDo() > 0; ++round) {
            auto running = scheduler(passes);
            running->start();
            std::this_thread::sleep_for(moments[round % moments.size()]);
            const auto reading = Diagnostics::shared().inFlight();
            quits.push_back(quit(std::move(running)));
            if (quits.back() >= longestQuit) {
                longestQuit = quits.back();
                longestDuring = reading.empty() ? "between files" : reading.front();
            }
        }
    }

    // To the end: a loop that runs until a cycle finds nothing to do and nothing is left.
    {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        auto running = scheduler(passes);
        running->setOnStatus([&](const SchedulerStatus& status) {
            if (status != SchedulerStatus::idle() || toDo() > 0) return;
            std::lock_guard held(lock);
            done = true;
            finished.notify_all();
        });
        running->start();
        std::unique_lock held(lock);
        EXPECT_TRUE(finished.wait_for(held, 10min, [&] { return done; }));
        held.unlock();
        quits.push_back(quit(std::move(running)));
    }
    EXPECT_EQ(toDo(), 0) << "files left to do";
    EXPECT_EQ(SceneWorker::analysesRunning(), 0);

    std::sort(quits.begin(), quits.end());
    std::cout << "[ figures ] " << count("SELECT COUNT(*) FROM files") << " files, " << quits.size()
              << " quits: median " << quits[quits.size() / 2] << " s, longest " << quits.back() << " s (while "
              << (longestQuit == quits.back() ? longestDuring : std::string("running to the end")) << ")\n";
}

// A small zip that inflates to a document part of two million empty paragraphs: the
// text pass reading it must not hold up quitting either.
TEST_F(HostileDrive, QuittingNeverWaitsOnAZipBombDocument) {
    writeZip(onDisk("bomb.docx"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", zipBombPart()}});
    Indexer(catalog).fastLane(drive, disk.path());
    const auto passes = workers();
    std::vector<double> quits;
    for (const auto moment : {0ms, 50ms, 200ms, 500ms, 1000ms, 1500ms}) {
        auto running = scheduler(passes);
        running->start();
        std::this_thread::sleep_for(moment);
        quits.push_back(quit(std::move(running)));
    }
    std::cout << "[ figures ] zip bomb: longest quit " << *std::max_element(quits.begin(), quits.end()) << " s\n";
}

} // namespace
} // namespace pebblenook::test

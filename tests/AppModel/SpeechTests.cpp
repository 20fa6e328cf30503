/*
 * Tests the speech switch of AppModel: downloading the model when it is missing, reporting
 * progress, reporting a failure, acting at once when the model is installed, and starting only one
 * download at a time. SpeechSwitchTest serves a voice-activity file and a speech model file from a
 * local HTTPS server. It points the runtime folder and the speech model name at the test's own
 * values. It builds options whose speechDownload callback runs SpeechModel::download against that
 * server with its CA file. waitForDownload polls until the model reports no download, then drains
 * its pending reads.
 */
#include "AppModelFixture.hpp"

#include "PebblenookCore/Media/SpeechModel.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QTest>

#include <fstream>
#include <future>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using app::AppModel;

// The speech model named by the environment may have any size, so a few bytes stand
// for it; the voice-activity model must have its exact size.
constexpr const char* testModelName = "test-speech.bin";

class SpeechSwitchTest : public AppModelTest {
protected:
    // The placeholder file makes the folder exist. Members initialise in declaration order, so
    // runtimeDir is set before the runtime variable uses it.
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};
    ScopedEnvironment speechModel{"PEBBLENOOK_SPEECH_MODEL", testModelName};
    HttpsServer server{dir.path() / "server"};

    void SetUp() override {
        // The VAD file must have exactly SpeechModel::vadBytes bytes. The speech file's 5000 bytes
        // match the size listed in files().
        std::ofstream(server.root() / "vad.bin", std::ios::binary) << std::string(SpeechModel::vadBytes, 'v');
        std::ofstream(server.root() / "whisper.bin", std::ios::binary) << std::string(5000, 'w');
    }

    // Each entry has a name, a size, the SHA-256 of the served file and its URL. whisperPath lets
    // a test point the second file at a path that fails.
    std::vector<SpeechModel::File> files(const std::string& whisperPath) const {
        return {
            {std::string(SpeechModel::vadFile), SpeechModel::vadBytes, SpeechModel::sha256(server.root() / "vad.bin"),
             {server.url("/files/vad.bin")}},
            {testModelName, 5000, SpeechModel::sha256(server.root() / "whisper.bin"), {server.url(whisperPath)}},
        };
    }

    // A build with a speech engine, which this one may lack.
    AppModel::Options withEngine() {
        AppModel::Options chosen = options(true);
        chosen.speechEngine = true;
        return chosen;
    }

    // The real download from the test's own server.
    AppModel::Options serving(const std::string& whisperPath) {
        AppModel::Options chosen = withEngine();
        // The init-captures copy the file list and the CA path into the callback, which runs off
        // the test's thread.
        chosen.speechDownload = [files = files(whisperPath), ca = server.caFile()](
                                    const fs::path& models, const std::function<void(double)>& progress,
                                    std::stop_token stop) { SpeechModel::download(models, progress, stop, files, {ca}); };
        return chosen;
    }

    static void waitForDownload(AppModel& model) {
        // Waits up to 120 seconds for speechDownload to become empty, which means the download has
        // ended either way, then waits for the reads it started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.speechDownload(); }, 120'000));
        model.waitForReads();
    }
};

TEST_F(SpeechSwitchTest, SwitchingOnDownloadsTheModelThenTurnsSpeechOn) {
    auto model = makeModel(serving("/files/whisper.bin"));
    std::vector<double> fractions;
    // Every non-empty progress value is recorded, and the last one must be 1.0.
    QObject::connect(model.get(), &AppModel::speechDownloadChanged, [&] {
        if (model->speechDownload()) fractions.push_back(*model->speechDownload());
    });
    model->setSpeech(true);
    // setSpeech reports progress 0.0 at once, but speech stays off until the download finishes.
    EXPECT_EQ(model->speechDownload(), 0.0);
    EXPECT_FALSE(model->speechOn());
    waitForDownload(*model);

    EXPECT_TRUE(model->speechOn());
    EXPECT_EQ(model->speechError(), std::nullopt);
    EXPECT_EQ(model->toast(), QStringLiteral("Speech transcripts on. Plug in a drive with video or audio to start."));
    EXPECT_EQ(setting(model->catalog(), "speech_enabled"), "1");
    EXPECT_TRUE(SpeechModel::isInstalled(paths.models()));
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(SpeechSwitchTest, AFailedDownloadLeavesTheSwitchOffWithItsErrorUntilTheNextTry) {
    // The "/404/" path makes the speech file's fetch fail.
    auto model = makeModel(serving("/404/whisper.bin"));
    model->setSpeech(true);
    waitForDownload(*model);
    EXPECT_FALSE(model->speechOn());
    ASSERT_TRUE(model->speechError());
    EXPECT_TRUE(model->speechError()->startsWith("Couldn't download the speech model: ")) << model->speechError()->toStdString();
    EXPECT_EQ(model->toast(), std::nullopt);

    // Switching on again clears the error and starts a new download from 0.0.
    model->setSpeech(true);
    EXPECT_EQ(model->speechError(), std::nullopt) << "the next use clears it";
    EXPECT_EQ(model->speechDownload(), 0.0) << "and starts a new download";
    // Waiting here keeps the second download from running past the test.
    waitForDownload(*model);
}

TEST_F(SpeechSwitchTest, WithTheModelInstalledTheSwitchActsAtOnce) {
    // The models folder gets both files: any bytes for the speech model and the exact-size VAD
    // copy, so the model counts as installed.
    fs::create_directories(paths.models());
    std::ofstream(paths.models() / testModelName) << "model";
    fs::copy_file(server.root() / "vad.bin", paths.models() / SpeechModel::vadFile);
    bool downloaded = false;
    AppModel::Options chosen = withEngine();
    // This callback only records that it was called. Leaving the flag false proves that no
    // download ran.
    chosen.speechDownload = [&](const fs::path&, const std::function<void(double)>&, std::stop_token) { downloaded = true; };
    auto model = makeModel(chosen);

    model->setSpeech(true);
    EXPECT_TRUE(model->speechOn());
    EXPECT_EQ(model->speechDownload(), std::nullopt);
    EXPECT_EQ(setting(model->catalog(), "speech_enabled"), "1");
    model->waitForReads();
    EXPECT_EQ(model->toast(), std::nullopt) << "no toast without a download";

    model->setSpeech(false);
    EXPECT_FALSE(model->speechOn());
    EXPECT_EQ(setting(model->catalog(), "speech_enabled"), "0");
    EXPECT_FALSE(downloaded);

    // A fresh model reads speech_enabled "0", so switching off was stored.
    auto relaunched = makeModel(withEngine());
    EXPECT_FALSE(relaunched->speechOn());
}

TEST_F(SpeechSwitchTest, SwitchingOnTwiceDuringAScriptedDownloadStartsOne) {
    std::promise<void> release;
    std::shared_future<void> finish = release.get_future().share();
    std::atomic<int> downloads{0};
    AppModel::Options chosen = withEngine();
    // The callback blocks on the shared future, so the second setSpeech arrives mid-download. It
    // then throws, and the message appears after the error prefix.
    chosen.speechDownload = [&, finish](const fs::path&, const std::function<void(double)>&, std::stop_token) {
        ++downloads;
        finish.wait();
        throw std::runtime_error("stopped by the test");
    };
    auto model = makeModel(chosen);
    model->setSpeech(true);
    model->setSpeech(true);
    // The callback is released only after both calls have been made.
    release.set_value();
    waitForDownload(*model);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(model->speechError(), QStringLiteral("Couldn't download the speech model: stopped by the test"));
}

} // namespace
} // namespace pebblenook::test

/*
 * Tests the model's Find people switch, its face-data commands and the timing of people sorting.
 * FacesSwitchTest builds one zip of two small face models per suite with python3 and copies it
 * into a local HTTPS server for each test. It then wires the model's facesDownload option to a
 * real FaceModel download from that server, or to a scripted or failing one. Tests wait for a
 * download to end by polling facesDownload and then calling waitForReads. PeopleCommandsTest marks
 * the catalogue's face upgrades as done and drives the sort waits with the fixture's manual
 * timers.
 */
#include "AppModelFixture.hpp"

#include "Faces/FaceModelScript.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QCoreApplication>
#include <QTest>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using app::AppModel;

const QString stoppedText =
    QStringLiteral("Download stopped. Turn Find people on again and it carries on from where it stopped.");

class FacesSwitchTest : public AppModelTest {
protected:
    // The archive of the two tiny models is made once for the suite: importing onnx takes a while.
    static inline std::unique_ptr<TempDirectory> made;

    static void SetUpTestSuite() {
        made = std::make_unique<TempDirectory>("pebblenook-appmodel-faces");
        // The shared script is followed by lines that zip the detector and the recognizer under
        // faces-v1/ into good.zip, in the folder passed as the first argument.
        std::ofstream(made->path() / "make.py") << faceModelScript << R"PY(
import zipfile
with zipfile.ZipFile(sys.argv[1] + "/good.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("faces-v1/face_detector.onnx", detector().SerializeToString())
    z.writestr("faces-v1/face_recognizer.onnx", recognizer().SerializeToString())
)PY";
        // python3 gets two minutes. If it does not run or exits non-zero, the suite set-up fails
        // and shows its error output.
        const auto run = platform::ChildProcess::run(
            "/usr/bin/python3", {(made->path() / "make.py").string(), made->path().string()}, std::chrono::seconds(120));
        ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->standardError : "python3 did not run");
    }
    static void TearDownTestSuite() { made.reset(); }

    // runtimeDir is declared before runtime, so the folder exists when XDG_RUNTIME_DIR is pointed
    // at it. The face-model override variable is unset for the life of the test.
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};
    ScopedEnvironment noOverride{"PEBBLENOOK_FACE_MODELS", nullptr};
    HttpsServer server{dir.path() / "server"};

    // Each test gets its own copy of the suite's archive in the server's root.
    void SetUp() override { fs::copy_file(made->path() / "good.zip", server.root() / "good.zip"); }

    // The real download of the test's archive from the test's own server.
    AppModel::Options serving(const std::string& path) {
        AppModel::Options chosen = options(true);
        FaceModel::Options download;
        // The expected size and sha256 are taken from the served file, so the download checks out
        // against it. The URL path decides how the test server answers.
        download.archive = ModelFile{"pebblenook-faces-linux-v1.zip", std::int64_t(fs::file_size(server.root() / "good.zip")),
                                     SpeechModel::sha256(server.root() / "good.zip"), {server.url(path)}};
        download.transfer.caFile = server.caFile();
        // FaceModel's sleep is replaced by one that returns at once, so the test does not wait.
        download.sleep = [](std::chrono::seconds, std::stop_token) {};
        // The lambda captures download by value, so it outlives this function.
        chosen.facesDownload = [download](const fs::path& models, const std::function<void(double)>& progress,
                                          const std::function<void(const DownloadDetail&)>& detail, std::stop_token stop) {
            FaceModel::download(models, progress, detail, stop, download);
        };
        return chosen;
    }

    static void waitForDownload(AppModel& model) {
        // This polls for up to 120 s, processing events, until no download is running. It then
        // waits for the reads that the download's end set off.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.facesDownload(); }, 120'000));
        model.waitForReads();
    }

    void installModels() {
        dir.write("root/models/faces-v1/face_detector.onnx", "d");
        dir.write("root/models/faces-v1/face_recognizer.onnx", "r");
    }
};

TEST_F(FacesSwitchTest, SwitchingOnDownloadsTheModelsThenTurnsFindPeopleOn) {
    auto model = makeModel(serving("/files/good.zip"));
    std::vector<double> fractions;
    // This records each fraction the model reports while a download is running.
    QObject::connect(model.get(), &AppModel::facesDownloadChanged, [&] {
        if (model->facesDownload()) fractions.push_back(*model->facesDownload());
    });
    model->setFaces(true);
    model->setFaces(true);  // a second switch-on while it runs starts nothing
    // Right after switching on, the download reports 0, and Find people stays off until the
    // download completes.
    EXPECT_EQ(model->facesDownload(), 0.0);
    EXPECT_FALSE(model->facesOn());
    waitForDownload(*model);

    EXPECT_TRUE(model->facesOn());
    EXPECT_EQ(model->facesError(), std::nullopt);
    EXPECT_EQ(model->facesDownloadDetail(), std::nullopt);
    EXPECT_EQ(model->toast(), QStringLiteral("Find people is on. Plug in a drive with photos or video to start."));
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "1");
    EXPECT_TRUE(FaceModel::isInstalled(paths.models()));
    // A single request shows that the second setFaces(true) started no second download.
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(FacesSwitchTest, StoppingTheDownloadLeavesFindPeopleOffWithTheStopText) {
    auto model = makeModel(serving("/stall/1000/good.zip"));
    model->setFaces(true);
    // Waiting for a download detail makes sure the transfer has begun before it is stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->facesDownloadDetail().has_value(); }, 60'000));
    model->stopFacesDownload();
    waitForDownload(*model);
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(model->facesError(), stoppedText);
    EXPECT_EQ(model->facesDownloadDetail(), std::nullopt);
    EXPECT_TRUE(fs::exists(paths.models() / FaceModel::partialFile)) << "kept for the next try";

    // setFaces(false) counts as the next use, so it clears the stop text.
    model->setFaces(false);
    EXPECT_EQ(model->facesError(), std::nullopt) << "the next use clears it";
}

TEST_F(FacesSwitchTest, AFailedDownloadSaysWhatCameDownIsKept) {
    AppModel::Options chosen = options(true);
    chosen.facesDownload = [](const fs::path&, const std::function<void(double)>&,
                              const std::function<void(const DownloadDetail&)>&, std::stop_token) {
        // The thrown message appears inside the failure text.
        throw std::runtime_error("The host is down.");
    };
    auto model = makeModel(chosen);
    model->setFaces(true);
    waitForDownload(*model);
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(model->facesError(), QStringLiteral("Couldn't download the face models: The host is down. What came down so "
                                                  "far is kept: try again and it carries on."));
}

TEST_F(FacesSwitchTest, WithTheModelsInstalledTheSwitchActsAtOnceWithoutAToast) {
    // With files at both model paths under root/models, FaceModel counts the models as installed,
    // so no download is needed.
    installModels();
    auto model = makeModel(options(true));
    model->setFaces(true);
    EXPECT_TRUE(model->facesOn());
    EXPECT_EQ(model->facesDownload(), std::nullopt);
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "1");
    model->waitForReads();
    // No toast appears here, unlike the download path, which announces that Find people is on.
    EXPECT_EQ(model->toast(), std::nullopt);

    model->setFaces(false);
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "0");
    EXPECT_TRUE(FaceModel::isInstalled(paths.models())) << "switching off keeps the models";
}

TEST_F(FacesSwitchTest, DeletingAllFaceDataStopsARunningDownloadFirst) {
    auto model = makeModel(serving("/stall/1000/good.zip"));
    model->setFaces(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->facesDownloadDetail().has_value(); }, 60'000));
    // The stalled download is stopped at once: facesDownload is already cleared when
    // deleteAllFaceData returns.
    model->deleteAllFaceData();
    EXPECT_EQ(model->facesDownload(), std::nullopt);
    EXPECT_EQ(model->toast(), QStringLiteral("All face data deleted"));
    // The stopped download's own end is dropped: it neither switches on nor complains.
    QCoreApplication::sendPostedEvents(model.get());
    model->waitForReads();
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(model->facesError(), std::nullopt);
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "0");
}

// A download that ends well although it was told to stop cannot be made with the
// real transfer, which always honours the stop: this one is scripted.
TEST_F(FacesSwitchTest, ScriptedDownloadFinishingAfterTheDeleteDoesNotSwitchFindPeopleBackOn) {
    AppModel::Options chosen = options(true);
    chosen.facesDownload = [](const fs::path& models, const std::function<void(double)>& progress,
                              const std::function<void(const DownloadDetail&)>&, std::stop_token stop) {
        // The script reports half way and then blocks. The predicate never holds, so the wait
        // returns only when stop is requested. After that it installs the model files anyway and
        // reports completion.
        progress(0.5);
        std::mutex lock;
        std::condition_variable_any stopped;
        std::unique_lock held(lock);
        stopped.wait(held, stop, [] { return false; });
        fs::create_directories(FaceModel::dir(models));
        std::ofstream(FaceModel::dir(models) / FaceModel::detectorFile) << "d";
        std::ofstream(FaceModel::dir(models) / FaceModel::recognizerFile) << "r";
        progress(1);
    };
    auto model = makeModel(chosen);
    model->setFaces(true);
    // The delete comes straight after switching on, while the script is still blocked, and the
    // delete's stop releases it.
    model->deleteAllFaceData();
    QCoreApplication::sendPostedEvents(model.get());
    model->waitForReads();
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(model->facesDownload(), std::nullopt);
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "0");
    EXPECT_FALSE(FaceModel::isInstalled(paths.models())) << "what it installed went with the rest";
    EXPECT_EQ(model->toast(), QStringLiteral("All face data deleted"));
}

TEST_F(FacesSwitchTest, DeletingAllFaceDataRemovesTheModelsAndRaisesThePeopleVersion) {
    installModels();
    auto model = makeModel(options(true));
    model->setFaces(true);
    // The version is recorded after switching on, so only the delete's increase is measured.
    const int version = model->peopleVersion();
    model->deleteAllFaceData();
    EXPECT_FALSE(model->facesOn());
    EXPECT_FALSE(FaceModel::isInstalled(paths.models()));
    EXPECT_EQ(model->peopleVersion(), version + 1);
    EXPECT_EQ(setting(model->catalog(), "faces_enabled"), "0");
}

class PeopleCommandsTest : public AppModelTest {
protected:
    std::unique_ptr<AppModel> model;

    void SetUp() override {
        // The face-group upgrade of a new catalogue is done, so nothing but the test changes people.
        {
            // The catalogue is opened in its own scope and closed before the model opens the same
            // paths.
            Catalog catalog(paths);
            catalog.setSetting(Catalog::facesReaderKey, "2");
            catalog.setSetting(Catalog::facesGroupingKey, "2");
        }
        model = makeModel();
    }
};

TEST_F(PeopleCommandsTest, ThreeSortRequestsCloseTogetherRunOneSortAfterTheLast) {
    const int version = model->peopleVersion();
    // Three requests for person 7 go in 200 ms apart: at 0, 0.2 and 0.4 s, leaving the clock at
    // 0.6 s. The earlier requests' waits have passed by the 1.0 s check yet sort nothing, so each
    // request replaces the one before.
    for (int answer = 0; answer < 3; ++answer) {
        model->sortPersonSoon(7, true);
        timers.advance(std::chrono::milliseconds(200));
        model->waitForReads();
    }
    EXPECT_EQ(model->peopleVersion(), version) << "still waiting for more answers";
    // At 1.0 s, 0.6 s after the last request, nothing has sorted yet.
    timers.advance(std::chrono::milliseconds(400));
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version) << "0.6 s after the last";
    // At 1.1 s, 0.7 s after the last request, exactly one sort has run.
    timers.advance(std::chrono::milliseconds(100));
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version + 1);
    // Five more seconds bring no further sort.
    timers.advance(std::chrono::seconds(5));
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version + 1);
}

TEST_F(PeopleCommandsTest, ASortWithoutWaitingRunsAtOnceAndReplacesAWaitingOne) {
    const int version = model->peopleVersion();
    model->sortPersonSoon(7, true);
    // The immediate sort runs now and cancels person 7's pending wait, so a second later nothing
    // more sorts.
    model->sortPersonSoon(7, false);
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version + 1);
    timers.advance(std::chrono::seconds(1));
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version + 1);
    // Another person's wait is its own.
    model->sortPersonSoon(8, true);
    model->sortPersonSoon(7, true);
    // One second lets both waits run, one sort each, for two more in all.
    timers.advance(std::chrono::seconds(1));
    model->waitForReads();
    EXPECT_EQ(model->peopleVersion(), version + 3);
}

TEST_F(PeopleCommandsTest, LookingInAFolderFirstIsStoredAndLogged) {
    const std::int64_t driveId = addDrive(model->catalog(), "Photos");
    model->refreshDrives();
    model->waitForReads();
    const int version = model->peopleVersion();
    // Both calls are expected to return nullopt here, even the one for drive id 42, which has no
    // row.
    EXPECT_EQ(model->lookForPeopleFirst(driveId, "Trips/2024"), std::nullopt);
    model->waitForReads();
    ASSERT_TRUE(model->catalog().facesFirst());
    EXPECT_EQ(model->catalog().facesFirst()->folder, "Trips/2024");
    EXPECT_EQ(model->peopleVersion(), version + 1);

    EXPECT_EQ(model->lookForPeopleFirst(42, "Photos"), std::nullopt);
    // This reads the whole diagnostics log from the catalogue root.
    std::ifstream log(paths.root() / Diagnostics::logName);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // A known drive is logged by its name, and an unknown id as "drive 42".
    EXPECT_NE(text.find("faces: asked to look first in Photos/Trips/2024"), std::string::npos);
    EXPECT_NE(text.find("faces: asked to look first in drive 42/Photos"), std::string::npos);
}

} // namespace
} // namespace pebblenook::test

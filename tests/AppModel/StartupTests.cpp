/*
 * Tests the app model's start-up and the application binary's launch. It covers parsing the
 * screenshot work preset, the screenshot-mode environment variables, the version line in the
 * diagnostics log, the start-up clean-up, reading the settings and the drive list off the main
 * thread, the background catch-up of an unfinished walk, lazy vector model loading, a catalogue
 * that can't be opened, and running the real executable in a child process. The ScreenshotModeTest
 * options take only the screenshot fields from the environment, so the catalogue paths stay in the
 * test folder.
 */
#include "AppModelFixture.hpp"

#include "Pebblenook/AppModel/ScreenshotWork.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "Support/HeldIndexBuild.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::ScreenshotWork;

// Reads the whole file. A file that isn't there yet gives an empty string, so it can be polled.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Empty fields between colons are ignored: "ocr::2" and ":faces:+7:" parse. Exactly a name and a
// whole integer must remain, so "ocr: 2", "ocr:2:3" and "2" give nullopt.
TEST(ScreenshotWork, PresetsOnlyAPassAndADrive) {
    EXPECT_EQ(ScreenshotWork::parse("ocr:2"), (ScreenshotWork{"ocr", 2}));
    EXPECT_EQ(ScreenshotWork::parse("ocr::2"), (ScreenshotWork{"ocr", 2}));
    EXPECT_EQ(ScreenshotWork::parse(":faces:+7:"), (ScreenshotWork{"faces", 7}));
    for (const char* text : {"ocr", "ocr:x", "ocr:2:3", "", ":", "ocr: 2", "2"}) {
        EXPECT_EQ(ScreenshotWork::parse(text), std::nullopt) << '"' << text << '"';
    }
}

class ScreenshotModeTest : public AppModelTest {
protected:
    // The base options keep the test's paths. Only the two screenshot fields come from the
    // environment.
    AppModel::Options fromEnvironment() {
        AppModel::Options chosen = options();
        const AppModel::Options environment = AppModel::Options::fromEnvironment();
        chosen.screenshotMode = environment.screenshotMode;
        chosen.screenshotWork = environment.screenshotWork;
        return chosen;
    }
};

TEST_F(ScreenshotModeTest, TheWorkVariablePresetsTheStatusAndDrive) {
    // An empty value still turns screenshot mode on, because the variable being present is what
    // counts.
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", "");
    ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", "ocr:2");
    auto model = makeModel(fromEnvironment());
    EXPECT_TRUE(model->screenshotMode()) << "present though empty";
    // The preset "ocr:2" gives the status working("ocr", 0) and selects drive 2 as the working
    // drive.
    EXPECT_EQ(model->schedulerStatus(), SchedulerStatus::working("ocr", 0));
    EXPECT_EQ(model->workingDriveId(), 2);
    EXPECT_FALSE(std::filesystem::exists(paths.root() / "diagnostics.log")) << "no log in screenshot mode";
    EXPECT_EQ(diagnostics.logURL(), std::nullopt);
}

TEST_F(ScreenshotModeTest, AMalformedWorkVariablePresetsNothing) {
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", "1");
    // Each malformed value must leave the status idle and no working drive.
    for (const char* value : {"ocr", "ocr:x", "ocr:2:3"}) {
        ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", value);
        auto model = makeModel(fromEnvironment());
        EXPECT_TRUE(model->schedulerStatus().isIdle()) << value;
        EXPECT_EQ(model->workingDriveId(), std::nullopt) << value;
    }
}

TEST_F(ScreenshotModeTest, WithoutScreenshotModeTheWorkVariableDoesNothing) {
    // nullptr unsets the variable for this scope.
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", nullptr);
    ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", "ocr:2");
    auto model = makeModel(fromEnvironment());
    EXPECT_FALSE(model->screenshotMode());
    EXPECT_EQ(model->workingDriveId(), std::nullopt);
    // The status before the loop's first report, or the idle of a loop without passes: no preset.
    EXPECT_TRUE(model->schedulerStatus() == AppModel::startingStatus || model->schedulerStatus().isIdle());
}

TEST_F(AppModelTest, StartingWritesTheVersionLineToTheLog) {
    auto model = makeModel();
    const std::string log = readFile(paths.root() / "diagnostics.log");
    EXPECT_NE(log.find("---- launched " + AppModel::versionLine()), std::string::npos) << log;
    // In this build the version line ends in "(-)".
    EXPECT_EQ(AppModel::versionLine(), std::string("Pebblenook ") + app::kAppVersion + " (-)");
}

// Four folders and their files are added with the skipping argument. Only the root's "Documents"
// survives the start-up clean-up, leaving one child and one file on the drive.
TEST_F(AppModelTest, TheStartUpCleanUpRemovesSkippedRowsAndReloadsTheDrives) {
    std::int64_t drive = 0;
    {
        Catalog catalog(paths);
        drive = addDrive(catalog, "Old PC");
        for (const char* folder : {"Windows", "Windows/System32", "Program Files", "Documents"}) {
            addFile(catalog, drive, folder, true);
        }
        addFile(catalog, drive, "Windows/System32/kernel.dll");
        addFile(catalog, drive, "Documents/letter.txt");
    }
    auto model = makeModel();
    EXPECT_EQ(model->catalog().children(drive, "").size(), 1u);
    ASSERT_EQ(model->drives().size(), 1u);
    // A count of 1 shows that the drive list was read after the clean-up removed rows, not before.
    EXPECT_EQ(model->drives().front().fileCount, 1) << "the list was read again after the clean-up";
}

TEST_F(AppModelTest, TheSettingsAndTheFirstDriveListAreReadOffTheMainThread) {
    {
        Catalog catalog(paths);
        addDrive(catalog, "Archive");
        catalog.setSetting("pauseOnBatteryBelow", "25");
        catalog.setSetting("quietHoursEnabled", "1");
    }
    // Built on the main thread without reading them: they are published once the
    // start-up read is in, which only the event loop hands over.
    auto model = std::make_unique<AppModel>(options());
    EXPECT_TRUE(model->drives().empty());
    EXPECT_EQ(model->pauseOnBatteryBelow(), 30);
    EXPECT_FALSE(model->quietHoursEnabled());
    model->waitForReads();
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_EQ(model->drives().front().name, "Archive");
    // The first drive read at the start becomes the selected one.
    EXPECT_EQ(model->selectedDriveId(), model->drives().front().id);
    EXPECT_EQ(model->pauseOnBatteryBelow(), 25);
    EXPECT_TRUE(model->quietHoursEnabled());
    EXPECT_EQ(model->scheduler().settings().pauseOnBatteryBelow, 25) << "handed to the background loop";
    EXPECT_EQ(setting(model->catalog(), "quietStart"), "22") << "missing rows written back";
}

// A first walk that never ended left its indexes and full-text merging to do: the
// model is built without doing them, and they are done in the background once it runs.
TEST_F(AppModelTest, WhatAnUnfinishedWalkLeftIsBuiltAfterTheStartOffTheMainThread) {
    {
        Catalog catalog(paths);
        // Pausing merging and deferring the indexes leave the catalogue as a first walk that never
        // ended.
        FullTextMerging::pause(catalog.pool());
        ASSERT_TRUE(DeferredFileIndexes::defer(catalog.pool()));
        const auto drive = addDrive(catalog, "Archive");
        for (int i = 0; i < 6; ++i) addFile(catalog, drive, "shot" + std::to_string(i) + ".jpg");
    }
    // The check runs through the pool's read, the same way the model reaches the catalogue.
    const auto left = [](Catalog& catalog) {
        return catalog.pool().read([](Connection& db) {
            return DeferredFileIndexes::pending(db) || FullTextMerging::paused(db);
        });
    };
    auto model = std::make_unique<AppModel>(options());
    // The work is still pending right after construction, which shows the constructor did not do
    // it on the main thread.
    EXPECT_TRUE(left(model->catalog())) << "built on the main thread";
    model->waitForReads();
    // The background catch-up gets up to 60 seconds to clear both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !left(model->catalog()); }, 60'000));
}

// A command that writes, on the main thread, does not wait for the catch-up's index
// build: the build gives way and is made again after it.
TEST_F(AppModelTest, ACommandDoesNotWaitForAnIndexBuildOfTheCatchUp) {
    std::optional<HeldIndexBuild> build;  // outlives the model, whose catalogue calls into it
    {
        Catalog catalog(paths);
        FullTextMerging::pause(catalog.pool());
        ASSERT_TRUE(DeferredFileIndexes::defer(catalog.pool()));
        addFile(catalog, addDrive(catalog, "Archive"), "shot.jpg");
        // The held build is created on this catalogue before the scope closes it.
        build.emplace(catalog);
    }
    auto model = std::make_unique<AppModel>(options());
    build->teach(model->catalog());
    // Not waitForReads: the clean-up's writes, off the main thread, wait for the build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return build->begun(); }, 60'000));
    ASSERT_TRUE(build->awaitBegun());
    // This write runs on the main thread while the index build is held and not yet opened.
    model->setPauseOnBatteryBelow(45);
    // opened being false after the setter returns shows that the write went through without
    // waiting for the build's release.
    EXPECT_FALSE(build->opened()) << "the command waited for the build";
    EXPECT_EQ(setting(model->catalog(), "pauseOnBatteryBelow"), "45");
    // Releasing the build, then waiting for it, checks that it is made again after giving way.
    build->open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return HeldIndexBuild::built(model->catalog()); }, 60'000));
}

TEST_F(AppModelTest, BuildingTheModelLoadsNoVectorModelTheFirstSearchDoesOnItsOwnThread) {
    std::atomic<int> loads{0};
    std::atomic<bool> onMainThread{false};
    const auto mainThread = std::this_thread::get_id();
    // The loader counts its calls and notes any call made on the main thread. Returning nullptr
    // stands for missing model files.
    const auto loader = [&]() -> std::shared_ptr<TextEncoder> {
        ++loads;
        if (std::this_thread::get_id() == mainThread) onMainThread = true;
        return nullptr;  // as when the files are missing
    };
    AppModel::Options chosen = options();
    chosen.imageEncoder = loader;
    chosen.sentenceEncoder = loader;
    auto model = makeModel(chosen);
    EXPECT_EQ(loads, 0) << "nothing loaded while the model was built";

    // Searches run off the main thread, as the views run them.
    const auto search = [&](const char* text) {
        // std::async with launch::async runs the search on another thread, and get() waits for its
        // result.
        return std::async(std::launch::async, [&, text] { return model->searcher().search(text).size(); }).get();
    };
    EXPECT_EQ(search("beach"), 0u);
    // One load per encoder on the first search. The second search adds none, so a null result is
    // also kept rather than looked for again.
    EXPECT_EQ(loads, 2) << "the image/text and the sentence model, each once";
    search("harbour");
    EXPECT_EQ(loads, 2) << "looked for once";
    EXPECT_FALSE(onMainThread);
}

TEST_F(AppModelTest, ACatalogueThatCannotBeOpenedStopsTheStart) {
    // A regular file where a folder is needed makes the catalogue root impossible to create.
    dir.write("blocker", "a file where the catalogue folder should go");
    AppModel::Options broken = options();
    broken.paths = CatalogPaths(dir.path() / "blocker" / "root");
    try {
        AppModel model(broken);
        FAIL() << "the model started without its catalogue";
    } catch (const AppModel::StartupError& error) {
        EXPECT_NE(std::string(error.what()).find("can't open its catalogue at " + broken.paths->root().string()),
                  std::string::npos)
            << error.what();
    }
    // No diagnostics log was opened for the failed start.
    EXPECT_EQ(diagnostics.logURL(), std::nullopt) << "nothing was started";
}

// Builds the child process's environment: the catalogue path, a private runtime folder, the
// offscreen Qt platform and the folder volume source variable set to "1". PEBBLENOOK_SNAPSHOT is
// removed so the run is not in screenshot mode.
QProcessEnvironment applicationEnvironment(const std::filesystem::path& catalog, const std::filesystem::path& scratch) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString(catalog.string()));
    // The socket of a killed run stays behind: in the test's folder, not the user's.
    const auto runtime = scratch / "runtime";
    std::filesystem::create_directories(runtime);
    // Permissions are replaced by owner-only read, write and execute, the mode the XDG base
    // directory rules require of a runtime folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(FolderVolumeSource::variable, "1");
    environment.remove("PEBBLENOOK_SNAPSHOT");
    return environment;
}

TEST_F(AppModelTest, TheApplicationWithoutItsCatalogueSaysWhyAndFails) {
    dir.write("blocker");
    QProcess application;
    application.setProcessEnvironment(applicationEnvironment(dir.path() / "blocker" / "root", dir.path()));
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForFinished(120'000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1 and the reason on standard error is how the binary reports a
    // missing catalogue.
    EXPECT_EQ(application.exitCode(), 1);
    EXPECT_TRUE(application.readAllStandardError().contains("can't open its catalogue"));
}

TEST_F(AppModelTest, TheApplicationStartsOnItsCatalogue) {
    const std::filesystem::path root = dir.path() / "app-root";
    QProcess application;
    application.setProcessEnvironment(applicationEnvironment(root, dir.path()));
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForStarted());
    // Polls the log for up to 120 seconds until the launch line appears.
    const bool launched = QTest::qWaitFor(
        [&] { return readFile(root / "diagnostics.log").find("---- launched Pebblenook") != std::string::npos; },
        120'000);
    // The state is read before the kill, so a process that logged and then exited fails the check.
    const bool stillRunning = application.state() == QProcess::Running;
    application.kill();
    application.waitForFinished();
    EXPECT_TRUE(launched) << application.readAllStandardError().toStdString();
    EXPECT_TRUE(stillRunning);
    // The running application created its catalogue file under the given root.
    EXPECT_TRUE(std::filesystem::exists(root / "catalog.sqlite"));
}

} // namespace
} // namespace pebblenook::test

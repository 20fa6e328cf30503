#include "AppModelFixture.hpp"

#include "Pebblenook/AppModel/ScreenshotWork.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QProcess>
#include <QTest>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::ScreenshotWork;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    AppModel::Options fromEnvironment() {
        AppModel::Options chosen = options();
        const AppModel::Options environment = AppModel::Options::fromEnvironment();
        chosen.screenshotMode = environment.screenshotMode;
        chosen.screenshotWork = environment.screenshotWork;
        return chosen;
    }
};

TEST_F(ScreenshotModeTest, TheWorkVariablePresetsTheStatusAndDrive) {
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", "");
    ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", "ocr:2");
    auto model = makeModel(fromEnvironment());
    EXPECT_TRUE(model->screenshotMode()) << "present though empty";
    EXPECT_EQ(model->schedulerStatus(), SchedulerStatus::working("ocr", 0));
    EXPECT_EQ(model->workingDriveId(), 2);
    EXPECT_FALSE(std::filesystem::exists(paths.root() / "diagnostics.log")) << "no log in screenshot mode";
    EXPECT_EQ(diagnostics.logURL(), std::nullopt);
}

TEST_F(ScreenshotModeTest, AMalformedWorkVariablePresetsNothing) {
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", "1");
    for (const char* value : {"ocr", "ocr:x", "ocr:2:3"}) {
        ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", value);
        auto model = makeModel(fromEnvironment());
        EXPECT_TRUE(model->schedulerStatus().isIdle()) << value;
        EXPECT_EQ(model->workingDriveId(), std::nullopt) << value;
    }
}

TEST_F(ScreenshotModeTest, WithoutScreenshotModeTheWorkVariableDoesNothing) {
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", nullptr);
    ScopedEnvironment work("PEBBLENOOK_SNAPSHOT_WORK", "ocr:2");
    auto model = makeModel(fromEnvironment());
    EXPECT_FALSE(model->screenshotMode());
    EXPECT_EQ(model->workingDriveId(), std::nullopt);
    EXPECT_FALSE(model->schedulerStatus().asWorking());
}

TEST_F(AppModelTest, StartingWritesTheVersionLineToTheLog) {
    auto model = makeModel();
    const std::string log = readFile(paths.root() / "diagnostics.log");
    EXPECT_NE(log.find("---- launched " + AppModel::versionLine()), std::string::npos) << log;
    EXPECT_EQ(AppModel::versionLine(), std::string("Pebblenook ") + app::kAppVersion + " (-)");
}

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
    EXPECT_EQ(model->drives().front().fileCount, 1) << "the list was read again after the clean-up";
}

TEST_F(AppModelTest, ACatalogueThatCannotBeOpenedStopsTheStart) {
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
    EXPECT_EQ(diagnostics.logURL(), std::nullopt) << "nothing was started";
}

QProcessEnvironment applicationEnvironment(const std::filesystem::path& catalog) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString(catalog.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("PEBBLENOOK_SNAPSHOT");
    return environment;
}

TEST_F(AppModelTest, TheApplicationWithoutItsCatalogueSaysWhyAndFails) {
    dir.write("blocker");
    QProcess application;
    application.setProcessEnvironment(applicationEnvironment(dir.path() / "blocker" / "root"));
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForFinished(120'000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 1);
    EXPECT_TRUE(application.readAllStandardError().contains("can't open its catalogue"));
}

TEST_F(AppModelTest, TheApplicationStartsOnItsCatalogue) {
    const std::filesystem::path root = dir.path() / "app-root";
    QProcess application;
    application.setProcessEnvironment(applicationEnvironment(root));
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForStarted());
    const bool launched = QTest::qWaitFor(
        [&] { return readFile(root / "diagnostics.log").find("---- launched Pebblenook") != std::string::npos; },
        120'000);
    const bool stillRunning = application.state() == QProcess::Running;
    application.kill();
    application.waitForFinished();
    EXPECT_TRUE(launched) << application.readAllStandardError().toStdString();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(std::filesystem::exists(root / "catalog.sqlite"));
}

} // namespace
} // namespace pebblenook::test

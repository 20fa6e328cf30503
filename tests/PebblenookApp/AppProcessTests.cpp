/*
 * Starts the built application as a separate process and checks its launch and quit from the
 * outside. The process runs with Qt offscreen and its own catalogue, config and runtime folders.
 * The tests read its diagnostics log and open its catalogue to see that it launched and showed its
 * first-launch sheets. They then send SIGTERM and expect a normal exit with code 0. One test
 * checks that a second launch on the same catalogue hands over to the first and exits; another
 * puts a pipe that no one writes where Tesseract's English data would be.
 */
#include "Support/TempDirectory.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace pebblenook::test {
namespace {

// A file that cannot be opened reads as an empty string, so polling before the log exists just
// finds nothing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QProcessEnvironment offscreenEnvironment(const TempDirectory& dir, const CatalogPaths& paths) {
    // Starts from this process's environment and points the catalogue, config and runtime folders
    // into the temporary folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString(paths.root().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    std::filesystem::create_directories(dir / "runtime");
    // owner_all replaces the folder's permissions with owner-only access, the mode XDG expects for
    // a runtime folder.
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(FolderVolumeSource::variable, "1");
    // Removes the snapshot variable so that a value set in the test's own environment cannot reach
    // the child.
    environment.remove("PEBBLENOOK_SNAPSHOT");
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + PEBBLENOOK_LSAN_SUPPRESSIONS);
    return environment;
}

bool launched(const CatalogPaths& paths) {
    // Polls the log for the launch marker for up to two minutes.
    return QTest::qWaitFor(
        [&] { return readFile(paths.root() / "diagnostics.log").find("---- launched Pebblenook") != std::string::npos; },
        120'000);
}

// Whether the first launch's sheets were shown and noted, within a minute: by then the
// application is running its event loop, and a SIGTERM is a quit.
bool welcomed(const CatalogPaths& paths) {
    return QTest::qWaitFor(
        [&] {
            // A fresh Catalog is opened on each poll. Any exception, such as one while the
            // catalogue is not yet there, counts as not yet welcomed.
            try {
                Catalog catalog(paths);
                return catalog.setting("welcome_shown") == "1" &&
                       catalog.setting("whatsnew_seen") == std::string(app::kAppVersion);
            } catch (const std::exception&) {
                return false;
            }
        },
        60'000);
}

// SIGTERM, then whether the process ended in order with exit code 0.
bool endsInOrder(QProcess& application) {
    // A process that already ended has no id: kill(0) would end this test program instead.
    if (const pid_t pid = pid_t(application.processId()); pid > 0) ::kill(pid, SIGTERM);
    // If the process has not ended after a minute, it is killed and reaped before the test fails,
    // so no process outlives the test.
    if (!application.waitForFinished(60'000)) {
        application.kill();
        application.waitForFinished();
        return false;
    }
    return application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0;
}

TEST(AppProcess, ASecondLaunchOnTheCatalogueHandsOverToTheFirstAndEnds) {
    TempDirectory dir("pebblenook-process-twice");
    const CatalogPaths paths(dir / "root");
    QProcess first;
    first.setProcessEnvironment(offscreenEnvironment(dir, paths));
    first.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(launched(paths)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(offscreenEnvironment(dir, paths));
    second.start(PEBBLENOOK_APP_BINARY, {});
    // The second launch must end by itself after handing over, with a normal exit and code 0.
    ASSERT_TRUE(second.waitForFinished(120'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const std::string log = readFile(paths.root() / "diagnostics.log");
    EXPECT_NE(log.find("library window shown for a later launch"), std::string::npos) << log;
    // The first and last positions of the marker match only when it appears at most once, so the
    // second process never logged a launch of its own.
    EXPECT_EQ(log.find("---- launched Pebblenook"), log.rfind("---- launched Pebblenook")) << "launched once";
    EXPECT_TRUE(endsInOrder(first)) << first.readAllStandardError().toStdString();
}

// The look for Tesseract's English data at launch opens no file: one on a share that no
// longer answers (here a pipe no one writes) holds up no quit.
TEST(AppProcess, QuitsInOrderWhileTesseractsDataWouldNeverBeRead) {
    TempDirectory dir("pebblenook-process-tessdata");
    const CatalogPaths paths(dir / "root");
    std::filesystem::create_directories(dir / "tessdata");
    // A FIFO takes the place of the data file; any read of it would block with no writer.
    ASSERT_EQ(::mkfifo((dir / "tessdata" / "eng.traineddata").c_str(), 0600), 0);
    QProcessEnvironment environment = offscreenEnvironment(dir, paths);
    environment.insert("TESSDATA_PREFIX", QString::fromStdString((dir / "tessdata").string()));
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(PEBBLENOOK_APP_BINARY, {});
    // Waiting for the welcome as well makes the SIGTERM arrive while the event loop is running.
    ASSERT_TRUE(launched(paths) && welcomed(paths)) << application.readAllStandardError().toStdString();
    EXPECT_TRUE(endsInOrder(application)) << application.readAllStandardError().toStdString()
                                          << readFile(paths.root() / "diagnostics.log");
}

TEST(AppProcess, StartsOnAFreshCatalogueAndQuitsInOrderOnSigterm) {
    TempDirectory dir("pebblenook-process");
    const CatalogPaths paths(dir / "root");
    QProcessEnvironment environment = offscreenEnvironment(dir, paths);
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForStarted());

    const bool launched = QTest::qWaitFor(
        [&] { return readFile(paths.root() / "diagnostics.log").find("---- launched Pebblenook") != std::string::npos; },
        120'000);
    // The welcome is only awaited after a launch, so a failed start does not add a further minute.
    const bool rows = launched && welcomed(paths);
    // A process that already ended has no id: kill(0) would end this test program instead.
    if (const pid_t pid = pid_t(application.processId()); pid > 0) ::kill(pid, SIGTERM);
    const bool ended = application.waitForFinished(60'000);
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    // stderr is read after the process has ended, so it holds all of the output.
    const std::string errors = application.readAllStandardError().toStdString();
    EXPECT_TRUE(launched) << errors;
    EXPECT_TRUE(rows) << errors;
    ASSERT_TRUE(ended) << "SIGTERM ends the application";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(application.exitCode(), 0) << errors << readFile(paths.root() / "diagnostics.log");
}

} // namespace
} // namespace pebblenook::test

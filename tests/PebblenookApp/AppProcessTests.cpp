#include "Support/TempDirectory.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AppProcess, StartsOnAFreshCatalogueAndQuitsInOrderOnSigterm) {
    TempDirectory dir("pebblenook-process");
    const CatalogPaths paths(dir / "root");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString(paths.root().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("PEBBLENOOK_SNAPSHOT");
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + PEBBLENOOK_LSAN_SUPPRESSIONS);
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForStarted());

    const auto welcomed = [&] {
        try {
            Catalog catalog(paths);
            return catalog.setting("welcome_shown") == "1" && catalog.setting("whatsnew_seen") == "1.4";
        } catch (const std::exception&) {
            return false;
        }
    };
    const bool launched = QTest::qWaitFor(
        [&] { return readFile(paths.root() / "diagnostics.log").find("---- launched Pebblenook") != std::string::npos; },
        120'000);
    const bool rows = launched && QTest::qWaitFor(welcomed, 60'000);
    // A process that already ended has no id: kill(0) would end this test program instead.
    if (const pid_t pid = pid_t(application.processId()); pid > 0) ::kill(pid, SIGTERM);
    const bool ended = application.waitForFinished(60'000);
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    const std::string errors = application.readAllStandardError().toStdString();
    EXPECT_TRUE(launched) << errors;
    EXPECT_TRUE(rows) << errors;
    ASSERT_TRUE(ended) << "SIGTERM ends the application";
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(application.exitCode(), 0) << errors;
}

} // namespace
} // namespace pebblenook::test

#include "AppFixture.hpp"

#include "Pebblenook/PebblenookApp/QuitSignal.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>

namespace pebblenook::test {
namespace {

constexpr const char* childVariable = "PEBBLENOOK_TEST_QUIT_CHILD";

// A logout sends SIGTERM once: the quit it starts must not stop at the panel,
// which only hides when the user closes it. The quit ends the program's event
// loop for good, so it runs in a program of its own: this one again.
TEST(QuitSignal, SigtermQuitsWhileTheQuickSearchPanelIsShown) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childVariable, "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + PEBBLENOOK_LSAN_SUPPRESSIONS);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QuitInItsOwnProgram.*"});
    ASSERT_TRUE(child.waitForFinished(240'000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class QuitInItsOwnProgram : public AppShellTest {
protected:
    void SetUp() override {
        if (!std::getenv(childVariable)) GTEST_SKIP() << "runs inside QuitSignal.SigtermQuitsWhileTheQuickSearchPanelIsShown";
    }
};

TEST_F(QuitInItsOwnProgram, SigtermWithThePanelShown) {
    auto model = makeModel();
    app::QuitSignal signal;
    QObject::connect(&signal, &app::QuitSignal::received, qApp, [] { QApplication::quit(); });
    QWidget library;
    library.show();
    app::SearchPanel panel(*model);
    panel.show();
    ASSERT_TRUE(panel.isVisible());

    QTimer::singleShot(0, qApp, [] { std::raise(SIGTERM); });
    // Only there so that a cancelled quit ends the test instead of hanging it.
    bool cancelled = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        cancelled = true;
        QApplication::exit(1);
    });
    guard.start(60'000);
    const int code = QApplication::exec();
    EXPECT_FALSE(cancelled) << "the quit stopped at the panel";
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
} // namespace pebblenook::test

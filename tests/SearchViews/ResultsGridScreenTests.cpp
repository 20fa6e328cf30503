#include "Pebblenook/SearchViews/ResultsGrid.hpp"
#include "SearchViews/ResultsFixture.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using pebblenook::app::ResultsGrid;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

constexpr const char* pngVariable = "PEBBLENOOK_TEST_GRID_PNG";
constexpr int startMs = 20000;
constexpr int childMs = 240000;

// Run by the test below in a process of its own on the X server: twelve results in
// the grid, shown in a real window and read back from the screen into a PNG.
TEST_F(ResultsViewTest, ScreenChildRendersTwelveTiles) {
    const char* png = std::getenv(pngVariable);
    if (!png) GTEST_SKIP() << "runs only as the child of the on-screen grid test";
    ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "grid");
    const Drive card = driveValue(1, "Card", true);
    std::vector<SearchResult> list;
    for (int i = 1; i <= 12; ++i) {
        auto one = hit(i, "Trips/clip" + std::to_string(i) + ".mov", i % 3 ? FileKind::video : FileKind::image, card,
                       i % 2 ? "said “look at the waves”" : "filename");
        one.file.duration = 37.0 * i;
        if (i % 4 == 0) one.sceneTime = 61.5 * i;
        if (i % 3 == 0) one.mediaLine = "R5 · 4K · 60p";
        list.push_back(std::move(one));
    }
    ResultsGrid grid(*model);
    grid.resize(1000, 760);
    grid.setResults(list, QStringLiteral("waves"));
    grid.setSelected(2);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, startMs));
    QCoreApplication::processEvents();
    const QImage shot = grid.screen()->grabWindow(grid.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromLocal8Bit(png), "PNG"));
}

TEST(ResultsGridOnScreen, TwelveResultsDrawAGridOnARealXServer) {
    if (std::getenv(pngVariable)) GTEST_SKIP() << "the child runs only its own test";
    TempDirectory dir{"results-screen"};
    const auto png = dir.path() / "grid.png";

    // Xvfb takes the first free display and writes its number to the descriptor once it
    // takes connections, so test runs side by side each have their own.
    QProcess server;
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x900x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"),
                         QStringLiteral("1")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    ASSERT_TRUE(server.waitForStarted(startMs)) << "Xvfb did not start";
    while (!server.canReadLine() && server.waitForReadyRead(startMs)) {
    }
    const QByteArray number = server.canReadLine() ? server.readLine().trimmed() : QByteArray();
    if (number.isEmpty()) {
        server.kill();
        server.waitForFinished(startMs);
    }
    ASSERT_FALSE(number.isEmpty()) << "Xvfb took no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QString::fromLatin1(pngVariable), QString::fromStdString(png.string()));
    // No session bus, whether or not the caller has one: on xcb Qt's accessibility bridge
    // connects to it from a thread of Qt's own as the first widget is named or shown, and
    // without one libdbus forks dbus-launch for the display from that thread. ThreadSanitizer
    // does not see libdbus hand a connection between those threads, and the races it reports
    // there name no function to suppress them by (the library's static ones, on both sides).
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/pebblenook-test-bus"));
    // The X libraries keep caches to the end of the process; the widget code under
    // test is checked for leaks by the offscreen tests.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ResultsViewTest.ScreenChildRendersTwelveTiles")});
    const bool finished = child.waitForFinished(childMs);
    server.terminate();
    server.waitForFinished(startMs);
    ASSERT_TRUE(finished);
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    const QImage shot(QString::fromStdString(png.string()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 900);
    // Not blank: tiles, pictures, badges and text give many colours over the whole window.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 50);
    // And the lower half holds tiles too: twelve hits fill three rows of four.
    QSet<QRgb> lower;
    for (int y = shot.height() / 2; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3) lower.insert(shot.pixel(x, y));
    }
    EXPECT_GT(lower.size(), 20);
}

} // namespace

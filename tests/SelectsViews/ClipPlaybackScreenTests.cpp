// The clip window on a real X server with a window manager, as a user has it:
// software rendering, a real clip, keys pressed through the server.
#include "SelectsViews/ClipWindowTest.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"
#include "Pebblenook/SelectsViews/VideoFrameView.hpp"
#include "PebblenookApp/XServer.hpp"
#include "Support/MediaFixtures.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace pebblenook::app {
namespace {

constexpr const char* childVariable = "PEBBLENOOK_TEST_CLIP_SCREEN";

class ClipPlaybackScreen : public ClipWindowTest {};

// Presses a key on the X server, as a keyboard would, into the focused window; the
// event loop runs meanwhile, so the wait is not counted against the window.
void press(const char* key) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20'000));
    ASSERT_EQ(xdotool.exitCode(), 0) << key;
}

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// How late the window answers a timer that should fire every 20 ms (a figure to read,
// not to test), and how much memory the process holds meanwhile.
class Answers {
public:
    Answers() : baseline_(residentMegabytes()), peak_(baseline_) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            late_.push_back(std::max<qint64>(0, clock_.restart() - interval));
            peak_ = std::max(peak_, residentMegabytes());
        });
        clock_.start();
        timer_.start();
    }
    static constexpr int interval = 20;
    std::size_t count() const { return late_.size(); }
    std::size_t lateBy(qint64 ms) const {
        return std::size_t(std::count_if(late_.begin(), late_.end(), [ms](qint64 late) { return late > ms; }));
    }
    qint64 worst() const { return late_.empty() ? 0 : *std::max_element(late_.begin(), late_.end()); }
    double growth() const { return peak_ - baseline_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<qint64> late_;
    double baseline_;
    double peak_;
};

// Part of the picture that is not black: the test picture is mostly bright colours.
double lit(const QImage& picture) {
    if (picture.isNull()) return 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int bright = 0;
    int all = 0;
    for (int y = 0; y < rgb.height(); y += 4) {
        for (int x = 0; x < rgb.width(); x += 4) {
            const QRgb pixel = rgb.pixel(x, y);
            bright += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 64 ? 1 : 0;
            ++all;
        }
    }
    return all ? double(bright) / all : 0;
}

// Run by the test below in a process of its own on the X server.
TEST_F(ClipPlaybackScreen, ChildPlaysMarksAndAnswers) {
    if (!std::getenv(childVariable)) GTEST_SKIP() << "runs only as the child of the on-screen playback test";
    // Eight seconds of 720p with sound, as a camera leaves it.
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=48000", "-t", "8", "-c:v", "libx264", "-preset", "ultrafast",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-timecode", "01:00:00:00", (mount.path() / "clip.mov").string()});
    const auto clip = addFile(drive, "clip.mov");
    delegate->showMarker(clip, std::nullopt);
    QWidget* window = delegate->markerWindows().at(clip);
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<ClipMarkerView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return view->hasPlayer();
    }, 60'000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view->video(); }, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->video()->frame().isNull(); }, 60'000)) << "the first frame";

    Answers answers;
    press("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->now() > 1.0; }, 60'000)) << "the time advances while playing";
    EXPECT_EQ(view->player()->playbackState(), QMediaPlayer::PlayingState);
    press("i");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->markedIn().has_value(); }, 20'000));
    const double in = *view->markedIn();
    EXPECT_GE(in, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->now() > in + 1.0; }, 60'000));
    press("o");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->markedOut().has_value(); }, 20'000));
    EXPECT_GT(*view->markedOut(), in);
    EXPECT_TRUE(view->canAdd());

    // What the screen shows where the picture is.
    const QPoint at = view->video()->mapTo(window, QPoint(0, 0));
    const QImage shown = window->screen()
                             ->grabWindow(window->winId(), at.x(), at.y(), view->video()->width(), view->video()->height())
                             .toImage();
    EXPECT_GT(lit(shown), 0.3) << "a frame of the clip on screen, not black";

    // How late the window answered is printed for the record, not held to: it measures the
    // machine as much as the window. The memory is of a few frames, not of every frame played.
    EXPECT_LT(answers.growth(), 300.0) << "MB more while playing";
    std::printf("answers %zu, later than 100 ms %zu, worst %lld ms, memory grew %.0f MB\n", answers.count(),
                answers.lateBy(100), static_cast<long long>(answers.worst()), answers.growth());
}

TEST(ClipPlaybackOnScreen, PlaysShowsFramesAndTakesMarksWithinTheMemoryOfAFewFrames) {
    if (std::getenv(childVariable)) GTEST_SKIP() << "the child runs only its own test";
    test::XServer server(test::XServer::Display::anyFree);
    if (server.absent()) GTEST_SKIP() << *server.absent();
    ASSERT_TRUE(server.startWindowManager()) << "openbox";
    QProcessEnvironment environment = server.session();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // The back end Debian 12's Qt picks, whatever the environment of the test run says.
    environment.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    // The X and GL libraries keep caches to the end of the process (the offscreen tests
    // check the view for leaks); freed frames are not held back for checking, so the
    // memory measured is the program's own.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:quarantine_size_mb=8"));
    const auto child =
        test::runTestChild(environment, QStringLiteral("ClipPlaybackScreen.ChildPlaysMarksAndAnswers"), 300'000);
    ASSERT_TRUE(child.finished) << child.output;
    EXPECT_TRUE(child.passed) << child.output;
    const auto& output = child.output;
    const auto answers = output.find("answers ");
    if (answers != std::string::npos) std::printf("%s\n", output.substr(answers, output.find('\n', answers) - answers).c_str());
}

} // namespace
} // namespace pebblenook::app

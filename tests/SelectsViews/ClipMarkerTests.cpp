/*
 * Tests the clip window where in and out points are marked. Timecode readouts and empty-list text
 * are checked as plain functions; real windows are opened through the delegate on clips that
 * ffmpeg writes into the drive's mount. ClipMarkerTest adds clips to the catalogue and opens a
 * ClipMarkerView through showMarker, waiting for its load with settle. Clips that turn from red to
 * blue let a test tell from the centre pixel which part of the clip is shown. Windows closed in a
 * loop are deleted by sending deferred deletes, so that each case starts with no window open.
 */
#include "SelectsViews/ClipWindowTest.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerKeys.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SharedViews/MarkInOutButton.hpp"
#include "Pebblenook/SelectsViews/VideoFrameView.hpp"
#include "Support/MediaFixtures.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <utility>

namespace pebblenook::app {
namespace {

class ClipMarkerTest : public ClipWindowTest {
protected:
    // A 3 s clip at 25 frames a second starting at 01:00:00:00, or at 29.97 with
    // drop-frame timecode starting at 01:00:00;00.
    std::int64_t addClip(const std::string& name, bool dropFrame) {
        // 75 frames at 25 a second and 90 at 30000/1001 are both about 3 s. The drop-frame start
        // timecode is written with a semicolon, as drop-frame readouts show it.
        test::makeClip(mount.path() / name, "64x36", dropFrame ? "30000/1001" : "25", dropFrame ? 90 : 75,
                       {"-c:v", "libx264", "-timecode", dropFrame ? "01:00:00;00" : "01:00:00:00"});
        return addFile(drive, name, 1000);
    }
    // The clip's window as the menu entry opens it, with its load finished.
    ClipMarkerView* open(std::int64_t fileId, std::optional<double> at = std::nullopt) {
        // settle lets the load finish before the view is looked up, and a null window gives a null
        // view.
        delegate->showMarker(fileId, at);
        settle();
        QWidget* window = delegate->markerWindows().at(fileId);
        return window ? window->findChild<ClipMarkerView*>() : nullptr;
    }
    std::size_t selectsStored() { return model->catalog().selects().size(); }
    // Four seconds, red for the first two and blue after: the picture says where the player is.
    std::int64_t addTwoColourClip(const std::string& name) {
        // drawbox fills the whole picture blue from two seconds on, so any frame before 2 s is red
        // and any after is blue.
        test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=4", "-vf",
                      "drawbox=c=blue:t=fill:enable='gte(t,2)'", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                      (mount.path() / name).string()});
        return addFile(drive, name, 1000);
    }
};

// The colour in the middle of the picture on show, or nothing while there is none.
std::optional<QColor> shownColour(const ClipMarkerView& view) {
    // Reads from the view's own frame, the one last handed to it, not from the player.
    const QImage& frame = view.video()->frame();
    if (frame.isNull()) return std::nullopt;
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
}
// The thresholds leave room for compression; no frame counts as neither blue nor red.
bool isBlue(const std::optional<QColor>& colour) { return colour && colour->blue() > 160 && colour->red() < 96; }
bool isRed(const std::optional<QColor>& colour) { return colour && colour->red() > 160 && colour->blue() < 96; }
// The frames players hand to their sinks, counted on the thread that hands them. A static
// rather than a capture: the slot is handed to that thread through Qt's own locks, which
// ThreadSanitizer cannot see.
struct {
    std::mutex lock;
    std::condition_variable arrived;
    // Only grows, and is read and written only under lock so the test thread can wait on arrived
    // for it.
    int count = 0;
} handedOver;
// Where the player itself is, in seconds.
double playerAt(const ClipMarkerView& view) { return double(view.player()->position()) / 1000.0; }

// A frame lasts value/scale seconds, 1/25 or 1001/30000. tcStartFrames is the start timecode as a
// frame count: 90000 is one hour at 25, and 107892 is one drop-frame hour at 29.97, 108000 less
// two frames in each of 54 minutes.
ClipMedia framing(std::int64_t value, std::int32_t scale, std::int64_t start, bool drop) {
    ClipMedia media("clip.mov", 3, true, false);
    media.frameValue = value;
    media.frameScale = scale;
    media.tcStartFrames = start;
    media.dropFrame = drop;
    return media;
}

// Without media, or with a zero frame value or scale, the readout falls back to minutes and
// seconds. A NaN gives 0:00 even with frames known.
TEST(ClipMarkerText, ReadoutsCountFramesFromTheStartTimecode) {
    const auto pal = framing(1, 25, 90000, false);
    const auto ntsc = framing(1001, 30000, 107892, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double seconds;
        std::optional<ClipMedia> media;
        const char* expected;
    };
    const Case cases[] = {
        {0, std::nullopt, "0:00"},
        {65.9, std::nullopt, "1:05"},
        {0, pal, "01:00:00:00"},
        {1.5, pal, "01:00:01:13"},  // 37.5 frames
        {1.0 / 25 * 0.5, pal, "01:00:00:01"},  // halves round away from zero
        {0, ntsc, "01:00:00;00"},
        {60.06, ntsc, "01:01:00;02"},  // the first two frame numbers of a minute are skipped
        // No frame count can be formed: plain minutes and seconds.
        {65.9, framing(0, 25, 90000, false), "1:05"},
        {65.9, framing(1, 0, 90000, false), "1:05"},
        {nan, pal, "0:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipMarkerText::timecode(c.seconds, c.media), QString::fromLatin1(c.expected)) << c.seconds;
    }
}

// With speech transcripts off, the text follows only the scene scan and adds a hint to turn them
// on. Sound has no scenes, so only the hint shows. With them on, any scan still to do gives
// toCome. Only when nothing is left to do does the text say nothing was found, and for sound it
// names only speech.
TEST(ClipMarkerText, AnEmptyListSaysWhatTheScansLeftToCome) {
    using State = ClipScans::State;
    const QString turnOn = QStringLiteral(" Turn on speech transcripts in Settings to list what's said, too.");
    const QString toCome = QStringLiteral("Nothing said or seen here yet. Pebblenook lists speech and scene changes once "
                                          "this file has been scanned.");
    struct Case {
        bool speechOn;
        bool video;
        State scenes;
        State speech;
        QString expected;
    };
    const Case cases[] = {
        {false, true, State::toDo, State::toDo,
         QStringLiteral("Scene changes appear here once this clip has been scanned.") + turnOn},
        {false, true, State::done, State::toDo, QStringLiteral("No scene changes were found in this clip.") + turnOn},
        {false, true, State::skipped, State::toDo,
         QStringLiteral("No scene changes were found in this clip, or it couldn't be scanned.") + turnOn},
        // Sound has no scenes to wait for.
        {false, false, State::skipped, State::toDo,
         QStringLiteral("Turn on speech transcripts in Settings to list what's said in this clip.")},
        {true, true, State::done, State::toDo, toCome},
        {true, true, State::toDo, State::skipped, toCome},
        {true, false, State::skipped, State::toDo, toCome},
        {true, true, State::done, State::skipped,
         QStringLiteral("Nothing said or seen here. No speech or scene changes were found in this file, or it couldn't "
                        "be scanned.")},
        {true, false, State::skipped, State::skipped,
         QStringLiteral("Nothing said here. No speech was found in this file, or it couldn't be scanned.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipMarkerText::noMoments(c.speechOn, c.video, {c.scenes, c.speech}), c.expected)
            << c.speechOn << c.video << int(c.scenes) << int(c.speech);
    }
}

// Before any mark the in readout shows dashes. After jumpTo(2.0) and setIn, both readouts show the
// start plus two seconds in the clip's own timecode: at 29.97, 2 s is 59.94 frames, rounded to 60,
// which is 00:00:02;00 past the start.
TEST_F(ClipMarkerTest, ReadoutsShowTheClipsOwnTimecode) {
    struct Case {
        const char* name;
        bool dropFrame;
        double at;
        const char* start;
        const char* later;
    };
    for (const Case& c : {Case{"pal.mov", false, 2.0, "01:00:00:00", "01:00:02:00"},
                          Case{"ntsc.mov", true, 2.0, "01:00:00;00", "01:00:02;00"}}) {
        ClipMarkerView* view = open(addClip(c.name, c.dropFrame));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->hasPlayer()) << c.name;
        EXPECT_EQ(view->playheadReadout()->text(), QString::fromLatin1(c.start));
        EXPECT_EQ(view->inReadout()->text(), QStringLiteral("--:--:--"));
        view->jumpTo(c.at);
        view->setIn();
        EXPECT_EQ(view->inReadout()->text(), QString::fromLatin1(c.later));
        EXPECT_EQ(view->playheadReadout()->text(), QString::fromLatin1(c.later));
    }
}

// The slider counts milliseconds, so a 3 s clip gives a maximum near 3000. Setting 2000 moves the
// playhead to 2.0, and jumpTo moves the slider back in turn.
TEST_F(ClipMarkerTest, TheFirstFrameShowsAtOnceAndTheSliderReachesAnyPlace) {
    ClipMarkerView* view = open(addClip("clip.mov", false));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->video()->frame().isNull(); }, 30'000)) << "a picture before Play";
    QSlider* slider = view->positionSlider();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_NEAR(slider->maximum(), 3000, 50);

    slider->setValue(2000);
    EXPECT_DOUBLE_EQ(view->now(), 2.0);
    EXPECT_EQ(view->playheadReadout()->text(), QStringLiteral("01:00:02:00"));
    view->jumpTo(1.0);
    EXPECT_EQ(slider->value(), 1000) << "the slider follows the playhead";
    EXPECT_DOUBLE_EQ(view->now(), 1.0);
}

// The window opens one second before the asked time, clamped at the clip's start: 2.5 gives 1.5,
// 0.4 gives 0 rather than -0.6, and no time gives 0.
TEST_F(ClipMarkerTest, StartsOneSecondBeforeTheStartTime) {
    const auto clip = addClip("clip.mov", false);
    struct Case {
        std::optional<double> startAt;
        double now;
    };
    for (const Case& c : {Case{2.5, 1.5}, Case{0.4, 0}, Case{std::nullopt, 0}}) {
        ClipMarkerView* view = open(clip, c.startAt);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->hasPlayer());
        EXPECT_DOUBLE_EQ(view->now(), c.now);
        EXPECT_EQ(view->playheadReadout()->text(), view->tc(c.now));
        // The same clip opens again in the next case, so its window is closed and deleted first.
        delegate->markerWindows().at(clip)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Opened at a search result's moment, the window showed the first frame while its
// playhead read the moment: the player had been asked to seek before it could.
TEST_F(ClipMarkerTest, OpensWithThePictureAndThePlayerAtItsMoment) {
    // The cases wait until the player is within 5 ms of the moment and the right colour is shown.
    // 3.5 opens at 2.5, in the blue part; no moment opens at 0, red. 10 is past the 4 s end and
    // opens at 3.96, the last frame's start at 25 a second. Sound has no picture, so any colour
    // passes.
    const auto video = addTwoColourClip("moment.mp4");
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:a", "aac",
                  (mount.path() / "tone.m4a").string()});
    const auto audio = addFile(drive, "tone.m4a");
    struct Case {
        const char* what;
        std::int64_t clip;
        std::optional<double> startAt;
        double at;
        bool (*picture)(const std::optional<QColor>&);
    };
    const auto none = [](const std::optional<QColor>&) { return true; };
    const Case cases[] = {
        {"a video at a moment", video, 3.5, 2.5, isBlue},
        {"a video without a moment", video, std::nullopt, 0, isRed},
        {"a video at a moment past its end", video, 10, 4 - 0.04, isBlue},
        {"a sound clip at a moment", audio, 3.5, 2.5, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipMarkerView* view = open(c.clip, c.startAt);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->hasPlayer());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::abs(playerAt(*view) - c.at) < 0.005 && c.picture(shownColour(*view)); }, 30'000))
            << "the player is at " << playerAt(*view);
        EXPECT_NEAR(view->now(), c.at, 1e-9);
        EXPECT_EQ(view->playheadReadout()->text(), view->tc(c.at));
        // An in mark set right after opening lands on the opening moment.
        view->setIn();
        ASSERT_TRUE(view->markedIn().has_value());
        EXPECT_NEAR(*view->markedIn(), c.at, 1e-9);
        view->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Qt's GStreamer sink fails the stream when its thread hands a frame over later than the
// 300 ms it waits for it, as a loaded machine makes it do now and then, even as the clip
// opens again: held up here during playback and then in the player that opened the clip
// again, or at every frame, as a stream damaged there fails each time.
TEST_F(ClipMarkerTest, PlaysOnWhenTheSinksThreadHandsFramesOverLateButNotWhenItAlwaysDoes) {
    static std::atomic<int> holdsLeft;  // the slot runs on the sink's thread, after this test too
    struct Case {
        const char* what;
        int holds;
        bool playsOn;
    };
    // fetch_sub returns the value before it counts down, so four holds delay four frames by 400 ms
    // each. INT_MAX never runs out, so every frame is delayed.
    for (const Case& c : {Case{"twice", 4, true}, Case{"always", std::numeric_limits<int>::max(), false}}) {
        SCOPED_TRACE(c.what);
        ClipMarkerView* view = open(addTwoColourClip(std::string("late-") + c.what + ".mp4"), 1.5);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->hasPlayer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return isRed(shownColour(*view)); }, 30'000)) << "the picture at the moment";
        QTest::keyClick(view->video(), Qt::Key_I);
        // Two frames held up in a row fail a stream; a failed stream hands nothing more over.
        holdsLeft = c.holds;
        // DirectConnection runs the slot on the sink's own thread, so the sleep delays the
        // handover itself, not the window's thread.
        QObject::connect(
            view->video()->sink(), &QVideoSink::videoFrameChanged, view->video()->sink(),
            [](const QVideoFrame&) {
                if (holdsLeft.fetch_sub(1) > 0) QThread::msleep(400);
            },
            Qt::DirectConnection);
        QTest::keyClick(view->video(), Qt::Key_Space);
        if (c.playsOn) {
            // Passing 2.5 with blue shown means playback carried on through the delayed frames.
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->now() > 2.5 && isBlue(shownColour(*view)); }, 30'000))
                << "played on to " << view->now() << "; shown \"" << view->offlineTitle()->text().toStdString()
                << ": " << view->offlineDescription()->text().toStdString() << "\"";
            // Zero or less means every hold was used while playing on.
            EXPECT_LE(holdsLeft, 0);
            EXPECT_EQ(view->markedIn(), std::optional<double>(0.5)) << "the marks stay";
        } else {
            // A stream that hands every frame over late gives up: the player goes away, cannotPlay
            // is shown, and the playhead stays near the 0.5 it opened at.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !view->hasPlayer(); }, 60'000)) << "given up";
            EXPECT_EQ(view->offlineTitle()->text(), ClipMarkerText::cannotPlay());
            EXPECT_LT(view->now(), 1.0);
        }
        // Stops the sleeping before the window closes, since the slot can still run on the sink's
        // thread after this case.
        holdsLeft = 0;
        view->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// In the trial the in mark, set at the moment the window opened at, was dropped: Space
// had played from the start, and the out mark came before it.
TEST_F(ClipMarkerTest, PlaysAndMarksOnFromTheMomentItOpensAt) {
    ClipMarkerView* view = open(addTwoColourClip("moment.mp4"), 3.5);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBlue(shownColour(*view)); }, 30'000)) << "the picture at the moment";
    QTest::keyClick(view->video(), Qt::Key_I);
    EXPECT_EQ(view->markedIn(), std::optional<double>(2.5));

    // Starts at the clip's 4 s length and keeps the lowest position the player reports; staying at
    // or above 2.5 shows that Space never played from the start.
    double earliest = 4;
    QObject::connect(view->player(), &QMediaPlayer::positionChanged, view,
                     [&](qint64 ms) { earliest = std::min(earliest, double(ms) / 1000.0); });
    QTest::keyClick(view->video(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->now() > 2.8; }, 30'000))
        << "plays on from the moment: now " << view->now() << ", player "
        << (view->player() ? int(view->player()->playbackState()) : -1) << "/"
        << (view->player() ? int(view->player()->mediaStatus()) : -1) << " at "
        << (view->player() ? playerAt(*view) : -1.0) << ", error \""
        << (view->player() ? view->player()->errorString().toStdString() : std::string("no player")) << "\", shown \""
        << view->offlineTitle()->text().toStdString() << ": " << view->offlineDescription()->text().toStdString()
        << "\", active " << (QApplication::activeWindow() == view->window()) << ", focus "
        << (QApplication::focusWidget() == view->video());
    EXPECT_GE(earliest, 2.5);
    // The second Space pauses; the wait below is for the player's own state, not the view's.
    QTest::keyClick(view->video(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->player()->playbackState() == QMediaPlayer::PausedState; }, 30'000));
    EXPECT_NEAR(view->now(), playerAt(*view), 1e-9) << "paused, the playhead is where the picture is";
    QTest::keyClick(view->video(), Qt::Key_O);
    // The out mark lands on the paused playhead, after the in mark.
    EXPECT_EQ(view->markedOut(), std::optional<double>(view->now()));
    EXPECT_EQ(view->markedIn(), std::optional<double>(2.5)) << "the in mark stays before the out mark";
    EXPECT_TRUE(view->canAdd());
}

// A window busy for a second (a loaded machine, a slow paint) ended the clip with "Internal
// data stream error": the player handed each frame to the window's thread and gave up when
// it did not answer. The window's thread is held here, as load would hold it, until the
// player has handed over a frame.
TEST_F(ClipMarkerTest, FramesReachThePictureWhileTheWindowIsBusy) {
    ClipMarkerView* view = open(addTwoColourClip("busy.mp4"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());
    QVideoSink* sink = view->video()->sink();
    // The slot counts on the sink's thread, under the same lock the test waits with.
    QObject::connect(
        sink, &QVideoSink::videoFrameChanged, sink,
        [] {
            {
                const std::lock_guard hold(handedOver.lock);
                ++handedOver.count;
            }
            handedOver.arrived.notify_all();
        },
        Qt::DirectConnection);
    // After play, the test thread, which is the window's, blocks in wait_for and runs no events,
    // so frames must reach the sink without it.
    view->player()->play();
    {
        std::unique_lock hold(handedOver.lock);
        // The count is taken under the lock, so only frames handed over after this point end the
        // wait.
        const int before = handedOver.count;
        // The bound only keeps a broken build from hanging.
        EXPECT_TRUE(handedOver.arrived.wait_for(hold, std::chrono::seconds(30),
                                                [&] { return handedOver.count > before; }))
            << "a frame reaches the picture while the window is busy";
    }
    // Once the thread is free again, the frame handed over is shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->video()->frame().isNull(); }, 30'000)) << "and is shown";
}

TEST_F(ClipMarkerTest, AddsARangeOfTheShortestLengthAndWritesTheSelect) {
    const auto clip = addClip("clip.mov", false);
    ClipMarkerView* view = open(clip);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());

    // 1.0 to 1.039 is 0.039 s, shorter than one frame at 25 a second (0.04 s), so the range cannot
    // be added and add() stores nothing.
    view->jumpTo(1.0);
    view->setIn();
    view->jumpTo(1.039);
    view->setOut();
    EXPECT_FALSE(view->canAdd());
    EXPECT_FALSE(view->addButton()->isEnabled());
    view->add();
    EXPECT_EQ(selectsStored(), 0u);

    // 1.04 makes the range exactly one frame, the shortest that can be added.
    view->jumpTo(1.04);
    view->setOut();
    EXPECT_TRUE(view->canAdd());
    EXPECT_TRUE(view->addButton()->isEnabled());
    // A single frame reads as zero minutes and seconds after the middle dot.
    EXPECT_EQ(view->lengthReadout()->text(), QStringLiteral("\u00B7 0:00"));
    view->noteField()->setText(QStringLiteral("  keep this\t"));
    // Return in the note field adds the select, as the button would; settle lets the write finish.
    QTest::keyClick(view->noteField(), Qt::Key_Return);
    settle();

    const auto selects = model->catalog().selects();
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].fileId, clip);
    EXPECT_DOUBLE_EQ(selects[0].tIn, 1.0);
    EXPECT_DOUBLE_EQ(selects[0].tOut, 1.04);
    // The note is stored with its spaces and tab trimmed.
    EXPECT_EQ(selects[0].note, "keep this");
    // The select keeps the clip's start timecode, 90000 frames, one hour at 25 a second.
    EXPECT_EQ(selects[0].media.tcStartFrames, 90000);
    EXPECT_EQ(model->toast(), std::optional<QString>(QStringLiteral("Added to Selects")));
    // After an add, the marks and note are cleared for the next range.
    EXPECT_FALSE(view->markedIn());
    EXPECT_FALSE(view->markedOut());
    EXPECT_TRUE(view->noteField()->text().isEmpty());
}

TEST_F(ClipMarkerTest, AFailedAddKeepsTheMarksAndTheNote) {
    ClipMarkerView* view = open(addClip("clip.mov", false));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());
    view->jumpTo(0.5);
    view->setIn();
    view->jumpTo(2.0);
    view->setOut();
    view->noteField()->setText(QStringLiteral("the jump"));
    // Dropping the table makes the write behind add fail.
    model->catalog().pool().write([](Connection& db) { db.execute("DROP TABLE selects"); });

    view->add();
    ASSERT_TRUE(model->toast().has_value());
    // The toast starts with the fixed prefix followed by the reason for the failure.
    EXPECT_TRUE(model->toast()->startsWith(QStringLiteral("Couldn't add the select: "))) << model->toast()->toStdString();
    EXPECT_EQ(view->markedIn(), std::optional<double>(0.5));
    EXPECT_EQ(view->markedOut(), std::optional<double>(2.0));
    EXPECT_EQ(view->noteField()->text(), QStringLiteral("the jump"));
    // Everything is left as it was, so the add can be tried again.
    EXPECT_TRUE(view->addButton()->isEnabled());
}

TEST_F(ClipMarkerTest, IAndOMarkUnlessHeldWithAModifierOrTypedIntoTheNote) {
    ClipMarkerView* view = open(addClip("clip.mov", false));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPlayer());
    // One key filter is installed while the window is open.
    EXPECT_EQ(ClipMarkerKeys::installed(), 1);
    EXPECT_EQ(view->window()->focusWidget(), view->video()) << "the picture has the keyboard once the clip loads";

    view->jumpTo(1.0);
    QTest::keyClick(view->video(), Qt::Key_O);
    EXPECT_EQ(view->markedOut(), std::optional<double>(1.0));
    // In at the out mark clears the out mark.
    QTest::keyClick(view->video(), Qt::Key_I);
    // Marking in at the out mark's own time clears the out mark, so the in mark never sits at or
    // after it.
    EXPECT_EQ(view->markedIn(), std::optional<double>(1.0));
    EXPECT_FALSE(view->markedOut());

    view->jumpTo(2.0);
    // O held with Shift, Ctrl or Alt marks nothing.
    for (const Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(view->video(), Qt::Key_O, held);
        EXPECT_FALSE(view->markedOut()) << held;
    }
    view->noteField()->setFocus();
    // While the note has focus, O is typed as text and marks nothing.
    QTest::keyClick(view->noteField(), Qt::Key_O);
    EXPECT_EQ(view->noteField()->text(), QStringLiteral("o"));
    EXPECT_FALSE(view->markedOut());
}

TEST_F(ClipMarkerTest, ClosingTheWindowWhileTheClipLoadsLeavesNothingInstalled) {
    const auto clip = addClip("clip.mov", false);
    // The window is closed right after showMarker, while the clip still loads.
    delegate->showMarker(clip, 1.0);
    QWidget* window = delegate->markerWindows().at(clip);
    ASSERT_NE(window, nullptr);
    window->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Even a load that ends after the close leaves no key filter installed and no window listed.
    EXPECT_EQ(ClipMarkerKeys::installed(), 0);
    EXPECT_TRUE(delegate->markerWindows().empty());
}

TEST_F(ClipMarkerTest, QuittingWithClipWindowsOpenTakesEachDownOnce) {
    std::vector<QPointer<QWidget>> opened;
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
        // These files are in the catalogue only; the test is about taking down windows, not about
        // playing them.
        const auto clip = addFile(drive, name);
        delegate->showMarker(clip, std::nullopt);
        opened.emplace_back(delegate->markerWindows().at(clip));
    }
    settle();
    // Each window's end takes it out of the list the delegate goes through as it quits.
    delegate.reset();
    // A QPointer becomes null once its widget is deleted, so each window is gone after the
    // delegate is destroyed.
    for (const auto& window : opened) EXPECT_TRUE(window.isNull());
}

// A clip whose scan was skipped says so rather than that its scenes are still to come;
// a scan that ends while the window is open shows what it found.
TEST_F(ClipMarkerTest, AnEmptyListSaysWhatTheScanFoundAndFollowsItsEnd) {
    // The drive's folder is no mount point, so the scan takes the drive as present only as a folder drive.
    model->catalog().pool().write(
        [](Connection& db) { db.execute("UPDATE drives SET tags_enabled = 0, folder_path = mount_path"); });
    // The captioned clip is white with black text in its middle; one moment with that text is
    // expected once scanned.
    const std::string font = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=40:"
                             "fontcolor=black:x=(w-tw)/2:y=(h-th)/2:text=";
    test::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=480x270:r=10:d=3", "-vf", "drawtext=" + font + "'HARBOUR LIGHTS'",
                  "-pix_fmt", "yuv420p", (mount.path() / "harbour.mp4").string()});
    const auto captioned = addFile(drive, "harbour.mp4");
    // Nothing in it can be read: the scan ends with nothing to store.
    std::ofstream(mount.path() / "broken.mov") << "not a clip";
    // A file of plain text cannot be scanned, so its scan is marked skipped.
    const auto broken = addFile(drive, "broken.mov");
    model->refreshWork(true);
    settle();

    const QString toCome = QStringLiteral("Scene changes appear here once this clip has been scanned. Turn on speech "
                                          "transcripts in Settings to list what's said, too.");
    ClipMarkerView* found = open(captioned);
    ClipMarkerView* skipped = open(broken);
    ASSERT_TRUE(found && skipped);
    for (ClipMarkerView* view : {found, skipped}) {
        // Before any scan, both clips say scenes are still to come.
        EXPECT_EQ(view->emptyMoments()->text(), toCome);
        EXPECT_FALSE(view->emptyMoments()->isHidden());
    }

    SceneWorker scenes(model->sharedCatalog());
    // Both files are taken in one batch of up to 16; the wait lets their analyses end.
    ASSERT_EQ(scenes.runBatch(16, {}), 2);
    ASSERT_TRUE(SceneWorker::waitForAnalyses(std::chrono::seconds(30)));
    // As when the background loop reports its work.
    model->refreshWork(true);
    settle();

    const QString skippedText = QStringLiteral("No scene changes were found in this clip, or it couldn't be scanned. "
                                               "Turn on speech transcripts in Settings to list what's said, too.");
    EXPECT_EQ(skipped->emptyMoments()->text(), skippedText);
    ASSERT_EQ(found->moments().size(), 1u);
    // The found text is shown in curly quotes.
    EXPECT_EQ(found->moments()[0].text, QStringLiteral("\u201CHARBOUR LIGHTS\u201D"));
    EXPECT_TRUE(found->emptyMoments()->isHidden());
    EXPECT_FALSE(found->momentsList()->isHidden());

    // Opened afresh, the skipped clip says the same at once.
    skipped->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClipMarkerView* again = open(broken);
    ASSERT_NE(again, nullptr);
    // Reopened, the skipped clip reads the stored state and says so without waiting for another
    // scan.
    EXPECT_EQ(again->emptyMoments()->text(), skippedText);
}

// Escape and Ctrl+W close the clip window and the Selects window, as the app's other
// windows, from the picture and from a note being typed.
TEST_F(ClipMarkerTest, TheClipAndSelectsWindowsCloseOnEscapeAndCtrlW) {
    const auto clip = addClip("clip.mov", false);
    // Each window is made active first, and the test stops if it never becomes so.
    const auto active = [](QWidget* window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                                {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString());
        for (const bool typing : {false, true}) {
            ClipMarkerView* view = open(clip);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->hasPlayer());
            QPointer<QWidget> window = view->window();
            ASSERT_TRUE(active(window));
            QWidget* from = view->video();
            if (typing) {
                view->noteField()->setFocus();
                // Some text is typed first, so the key comes from a note in use.
                QTest::keyClicks(view->noteField(), QStringLiteral("wide"));
                from = view->noteField();
            }
            QTest::keyClick(from, key, modifiers);
            // The window may already be deleted or only hidden; either way it must not be showing.
            EXPECT_TRUE(window.isNull() || !window->isVisible()) << (typing ? "from the note" : "from the picture");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(delegate->markerWindows().empty());
        }

        // A select is stored first, so the Selects window has a row with a note field.
        model->catalog().addSelect(clip, 0.5, 2.0, "", framing(1, 25, 90000, false));
        delegate->showSelects();
        settle();
        QWidget* selects = delegate->selectsWindow();
        ASSERT_NE(selects, nullptr);
        ASSERT_TRUE(active(selects));
        auto* note = selects->findChild<QLineEdit*>();
        ASSERT_NE(note, nullptr) << "a row's note field";
        note->setFocus();
        QTest::keyClicks(note, QStringLiteral("wide"));
        QTest::keyClick(note, key, modifiers);
        // The same keys typed in a row's note hide the Selects window.
        EXPECT_FALSE(selects->isVisible());
    }
}

TEST_F(ClipMarkerTest, AnUnpluggedDriveSaysWhatToDoAndTheClipLoadsWhenItComes) {
    const auto clip = addClip("clip.mov", false);
    // A drive with a remote URL is a share; the text then says connect rather than plug in.
    const auto share = addDrive("Studio", false, std::nullopt, "smb://nas/studio");
    const auto shared = addFile(share, "clip.mov");
    // The local drive is marked unmounted; refreshDrives and settle make the model see it.
    model->catalog().pool().write([&](Connection& db) { db.execute("UPDATE drives SET is_mounted = 0 WHERE id = ?", {drive}); });
    model->refreshDrives();
    settle();

    ClipMarkerView* view = open(clip);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->hasPlayer());
    // Page 1 of the player area is the offline panel shown in place of the player.
    EXPECT_EQ(view->playerArea()->currentIndex(), 1);
    EXPECT_EQ(view->offlineTitle()->text(), QStringLiteral("Travel is not plugged in"));
    EXPECT_TRUE(view->offlineDescription()->text().startsWith(
        QStringLiteral("Plug In Travel to play this clip and mark in and out points. What was said")));
    EXPECT_FALSE(view->offlineIcon()->pixmap().isNull()) << "the panel has a symbol, as the other empty states";
    ClipMarkerView* remote = open(shared);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->offlineTitle()->text(), QStringLiteral("Studio is not connected"));
    EXPECT_TRUE(remote->offlineDescription()->text().startsWith(QStringLiteral("Connect Studio to play")));
    EXPECT_FALSE(remote->offlineIcon()->pixmap().isNull());

    // Once the drive is mounted again, the open window loads the clip and shows the player page
    // without being reopened.
    model->catalog().pool().write([&](Connection& db) { db.execute("UPDATE drives SET is_mounted = 1 WHERE id = ?", {drive}); });
    model->refreshDrives();
    settle();
    EXPECT_TRUE(view->hasPlayer());
    EXPECT_EQ(view->playerArea()->currentIndex(), 0);
}

// The drive chip showed "H" while the clip loaded, then its long name cut off at the
// pane's edge with no ellipsis; the capsule ran into the pane's side inset.
TEST_F(ClipMarkerTest, TheDriveChipShowsItsNameWholeOrWithAnEllipsisWithinItsPane) {
    // The check is done while the clip loads, at three window widths and for a short name on
    // another drive, with the name whole or ending in an ellipsis, fitting its label and inside
    // the pane's 12-pixel side insets.
    const QString longName = QStringLiteral("Holiday Photos From The Long Summer Trip To The Coast");
    model->catalog().pool().write(
        [&](Connection& db) { db.execute("UPDATE drives SET name = ? WHERE id = ?", {longName.toStdString(), drive}); });
    model->refreshDrives();
    settle();
    const auto clip = addClip("clip.mov", false);
    const auto away = addDrive("TRAVELDISK", false);
    const auto awayClip = addFile(away, "Clips/clip.mov");

    const auto check = [](const ClipMarkerView& view, const QString& name, const std::string& when) {
        const auto* chip = view.findChild<DriveChip*>();
        ASSERT_NE(chip, nullptr) << when;
        ASSERT_TRUE(chip->isVisible()) << when;
        const auto* label = chip->findChild<QLabel*>(QStringLiteral("name"));
        ASSERT_NE(label, nullptr) << when;
        const QString shown = label->text();
        // A cut name ends with the ellipsis character (U+2026) and keeps at least two characters
        // before it.
        EXPECT_TRUE(shown == name || (shown.endsWith(QChar(0x2026)) && shown.size() > 2))
            << when << ": " << shown.toStdString();
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(shown), label->width()) << when << ": " << shown.toStdString();
        const QWidget* pane = chip->parentWidget();
        EXPECT_LE(chip->geometry().right(), pane->rect().right()) << when;
        EXPECT_GE(chip->contentsRect().left(), 12) << when;
        // The chip's content edge stays 12 pixels inside the pane's right edge.
        EXPECT_LE(chip->geometry().left() + chip->contentsRect().right(), pane->rect().right() - 12) << when;
        // The capsule is drawn inside that inset, not under it.
        QImage drawn(chip->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // The chip is rendered alone onto a transparent image, so only its own drawing shows.
        const_cast<DriveChip*>(chip)->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const int middle = chip->contentsRect().center().y();
        // A pixel 4 in from the chip's edge, in the inset, stays transparent, while one 4 inside
        // the contents is painted.
        EXPECT_EQ(drawn.pixelColor(4, middle).alpha(), 0) << when;
        EXPECT_GT(drawn.pixelColor(chip->contentsRect().left() + 4, middle).alpha(), 0) << when;
    };

    // While the clip loads: the catalogue's record is in, the player not yet.
    delegate->showMarker(clip, std::nullopt);
    QWidget* window = delegate->markerWindows().at(clip);
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<ClipMarkerView*>();
    ASSERT_NE(view, nullptr);
    // Waits until the chip shows; the player is not loaded yet, so this is the loading state.
    QTRY_VERIFY(view->findChild<DriveChip*>()->isVisible());
    QCoreApplication::processEvents();
    check(*view, longName, "loading");
    settle();
    ASSERT_TRUE(view->hasPlayer());
    for (const int width : {820, 1000, 1400}) {
        window->resize(width, 600);
        QCoreApplication::processEvents();
        check(*view, longName, "loaded at " + std::to_string(width));
    }

    // A short name shows whole where the pane has room for it.
    ClipMarkerView* other = open(awayClip);
    ASSERT_NE(other, nullptr);
    other->window()->resize(1400, 600);
    QCoreApplication::processEvents();
    check(*other, QStringLiteral("TRAVELDISK"), "away");
    EXPECT_EQ(other->findChild<DriveChip*>()->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("TRAVELDISK"));
}

TEST_F(ClipMarkerTest, AClipThePlayerCannotDecodeSaysSoInsteadOfStayingBlack) {
    // Snow in Matroska: FFmpeg reads the clip's facts, the player has no decoder for it.
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25", "-frames:v", "25", "-c:v", "snow",
                  (mount.path() / "snow.mkv").string()});
    ClipMarkerView* view = open(addFile(drive, "snow.mkv"));
    ASSERT_NE(view, nullptr);
    // Reading the facts gives media, while the player itself cannot decode the clip.
    ASSERT_TRUE(view->media().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->hasPlayer(); }, 30'000)) << "the player gives up";
    EXPECT_EQ(view->playerArea()->currentIndex(), 1);
    EXPECT_EQ(view->offlineTitle()->text(), ClipMarkerText::cannotPlay());
    EXPECT_FALSE(view->offlineDescription()->text().isEmpty()) << "the player's reason";
    EXPECT_FALSE(view->offlineIcon()->pixmap().isNull());
    EXPECT_EQ(model->toast(), std::optional<QString>(ClipMarkerText::cannotPlay()));
    EXPECT_EQ(ClipMarkerKeys::installed(), 0);
    view->setIn();
    EXPECT_FALSE(view->markedIn());
}

// A damaged clip left a busy bar for ever, and only a passing toast that blamed the computer.
TEST_F(ClipMarkerTest, AClipThatCannotBeReadSaysSoAndKeepsSaying) {
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "4", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", (mount.path() / "whole.mp4").string()});
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-t", "4", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", "-movflags", "+faststart", (mount.path() / "header-first.mp4").string()});
    // Each cut copy keeps the first 4096 bytes of a 4-second clip.
    const auto cut = [&](const char* from, const char* to) {
        std::filesystem::copy_file(mount.path() / from, mount.path() / to);
        std::filesystem::resize_file(mount.path() / to, 4096);
    };
    // Its facts are at the end: nothing can be read.
    cut("whole.mp4", "cut.mp4");
    // Its facts read, but none of its picture is there.
    cut("header-first.mp4", "header-only.mp4");
    {
        std::ofstream garbage(mount.path() / "garbage.mp4", std::ios::binary);
        // A linear congruential sequence from a fixed seed writes the same 64 KiB every run; the
        // top byte of each value is kept.
        std::uint32_t x = 12345;
        for (int i = 0; i < 65536; ++i) {
            x = x * 1664525u + 1013904223u;
            garbage.put(char(x >> 24));
        }
    }
    // gone.mp4 is never written, so it is only a catalogue entry with no file behind it.
    for (const char* name : {"cut.mp4", "header-only.mp4", "garbage.mp4", "gone.mp4"}) {
        SCOPED_TRACE(name);
        ClipMarkerView* view = open(addFile(drive, name));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->playerArea()->currentIndex() == 1; }, 30'000))
            << "the player area says why";
        EXPECT_FALSE(view->hasPlayer());
        EXPECT_EQ(view->offlineTitle()->text(), QStringLiteral("This file couldn't be read."));
        EXPECT_EQ(view->offlineDescription()->text(),
                  QStringLiteral("It may be damaged or only partly copied, or it was moved or deleted since the drive "
                                 "was read."));
        EXPECT_FALSE(view->offlineIcon()->pixmap().isNull());
        EXPECT_EQ(model->toast(), std::optional<QString>(QStringLiteral("This file couldn't be read.")));
        EXPECT_EQ(ClipMarkerKeys::installed(), 0);
        view->setIn();
        EXPECT_FALSE(view->markedIn());

        // The toast goes; the player area keeps saying it.
        runDelayed();
        EXPECT_FALSE(model->toast().has_value());
        // A drive refresh does not bring back the player for a file that cannot be read.
        model->refreshDrives();
        settle();
        EXPECT_EQ(view->playerArea()->currentIndex(), 1);
        EXPECT_EQ(view->offlineTitle()->text(), QStringLiteral("This file couldn't be read."));
        view->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ClipMarkerTest, MenuEntryForClipsOnlyNamesWhatToDoWithAnAwayDrive) {
    Drive plugged;
    plugged.name = "Travel";
    plugged.isMounted = true;
    Drive away = plugged;
    away.isMounted = false;
    Drive share = away;
    share.name = "Studio";
    share.remoteURL = "smb://nas/studio";
    FileRecord clip;
    clip.id = 7;
    clip.kind = FileKind::video;
    FileRecord song = clip;
    song.kind = FileKind::audio;
    FileRecord photo = clip;
    photo.kind = FileKind::image;
    FileRecord folder = clip;
    folder.isDir = true;

    struct Case {
        FileRecord file;
        Drive drive;
        QStringList entries;
    };
    // Separators are listed as this marker, so each case can compare a whole menu as plain text.
    const QString sep = QStringLiteral("---");
    // Video and sound get the entry after a separator. An unmounted drive names what to do,
    // plugging in or connecting a share, while the entry stays enabled. Photos and folders get
    // nothing.
    const Case cases[] = {
        {clip, plugged, {sep, QStringLiteral("Mark In and Out\u2026")}},
        {song, plugged, {sep, QStringLiteral("Mark In and Out\u2026")}},
        {clip, away, {sep, QStringLiteral("Mark In and Out\u2026 (plug in Travel)")}},
        {clip, share, {sep, QStringLiteral("Mark In and Out\u2026 (connect Studio)")}},
        {photo, plugged, {}},
        {folder, plugged, {}},
    };
    for (const Case& c : cases) {
        QMenu menu;
        MarkInOutButton::addTo(menu, *model, c.file, c.drive, std::nullopt);
        QStringList entries;
        for (const QAction* action : menu.actions()) {
            entries << (action->isSeparator() ? sep : action->text());
            if (!action->isSeparator()) {
                EXPECT_TRUE(action->isEnabled());
            }
        }
        EXPECT_EQ(entries, c.entries);
    }
}

TEST_F(ClipMarkerTest, TheMenuEntryOpensTheClipNearTheMatchedScene) {
    const auto id = addClip("clip.mov", false);
    const auto file = model->catalog().file(id);
    ASSERT_TRUE(file);
    QMenu menu;
    // Opening near the scene at 2.0 gives a playhead at 1.0, one second earlier.
    MarkInOutButton::addTo(menu, *model, *file, model->drives().front(), 2.0);
    menu.actions().back()->trigger();
    settle();
    QWidget* window = delegate->markerWindows().at(id);
    ASSERT_NE(window, nullptr);
    // The window is named clip- and the file's id.
    EXPECT_EQ(window->objectName(), QStringLiteral("clip-%1").arg(id));
    auto* view = window->findChild<ClipMarkerView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->now(), 1.0);
}

} // namespace
} // namespace pebblenook::app

/*
 * Tests the thumbnail view against a real ThumbCache. The cases cover when a thumb reads its
 * picture, how a late decode for a file it no longer shows is dropped, and how the pointer's
 * position picks one of a video's three hover frames. SetUp writes a grey preview and red, green
 * and blue frames into a temporary folder, and shownVideo builds a 60-pixel video thumb from them
 * and waits for its main picture. The helpers send mouse and leave events straight to the widget
 * and read the centre pixel of a fresh grab, so each check compares what is drawn with the colour
 * that was written, within near's tolerance.
 */
#include "Pebblenook/SearchViews/Thumb.hpp"

#include "Support/TempDirectory.hpp"
#include "SearchViews/ThumbFixtures.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using pebblenook::FileKind;
using pebblenook::app::Thumb;
using pebblenook::app::ThumbCache;
using namespace pebblenook::test;

namespace {

// Upper bound for each qWaitFor: a wait returns as soon as its condition holds, so this only
// limits how long a broken build runs.
constexpr int waitMs = 20000;
const QColor mainColor(128, 128, 128);
// The grey and the three frame colours each differ in some channel by at least 92, far beyond
// near's default tolerance of 24, so every check names one picture only.
const QColor frameColors[] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220)};

// The move carries no button and sits halfway down the square; sendEvent delivers it before
// returning, so hoverIndex can be read on the next line without a turn of the event loop.
void pointerAt(Thumb& thumb, double x) {
    const QPointF local(x, thumb.thumbSize() / 2.0);
    QMouseEvent move(QEvent::MouseMove, local, thumb.mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&thumb, &move);
}

void pointerLeaves(Thumb& thumb) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&thumb, &leave);
}

// Grabbing repaints the widget, so this reads whatever paint draws now: the main picture, a hover
// frame or the placeholder.
QColor centre(Thumb& thumb) {
    return thumb.grab().toImage().pixelColor(thumb.thumbSize() / 2, thumb.thumbSize() / 2);
}

class ThumbTest : public ::testing::Test {
protected:
    // A video's stored preview and its three hover frames, as the preview pass names them.
    void SetUp() override {
        // Pictures of 120 by 90 are larger than the 60-pixel thumbs, so what a thumb shows has
        // always been scaled on decode; the frames take the preview's name with _0 to _2 added.
        preview = writeJpeg(dir / "thumbs/1/5.jpg", mainColor, 120, 90);
        for (int i = 0; i < 3; ++i) {
            frames.push_back(writeJpeg(dir / ("thumbs/1/5_" + std::to_string(i) + ".jpg"), frameColors[i], 120, 90));
        }
    }

    // Kind, url and frames are all set before show, since a thumb reads nothing until it is on
    // screen.
    std::unique_ptr<Thumb> shownVideo(ThumbCache& cache) {
        auto thumb = std::make_unique<Thumb>(60, cache);
        thumb->setKind(FileKind::video);
        thumb->setUrl(preview);
        thumb->setFrames(frames);
        thumb->show();
        // EXPECT rather than ASSERT, as gtest's ASSERT cannot return from a function with a value;
        // a picture that never comes fails this check and the thumb is handed back anyway.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !thumb->image().isNull(); }, waitMs));
        return thumb;
    }

    TempDirectory dir{"thumb-view"};
    std::filesystem::path preview;
    std::vector<std::filesystem::path> frames;
};

// No url is set, so grab returns just the 44-pixel placeholder square.
TEST_F(ThumbTest, WithoutAPreviewShowsItsPlaceholderAndNeverTouchesTheCache) {
    ThumbCache cache;
    Thumb thumb(44, cache);
    thumb.setKind(FileKind::image);
    thumb.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(thumb.image().isNull());
    EXPECT_EQ(thumb.grab().size(), QSize(44, 44));
    const auto stats = cache.stats();
    // A sum of zero shows that not even a lookup that found nothing reached the cache.
    EXPECT_EQ(stats.hits + stats.misses + stats.decodes, 0);
}

TEST_F(ThumbTest, LoadsOnScreenAndASecondViewOfTheSamePictureShowsItAtOnce) {
    ThumbCache cache;
    Thumb first(60, cache);
    first.setUrl(preview);
    QCoreApplication::processEvents();
    // setUrl before show only records the file; the first miss comes with show.
    EXPECT_EQ(cache.stats().misses, 0) << "nothing is read before the view comes on screen";
    first.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.image().isNull(); }, waitMs));
    EXPECT_TRUE(near(centre(first), mainColor));

    Thumb second(60, cache);
    second.setUrl(preview);
    second.show();
    // No event has run since show(): the picture came straight from memory.
    EXPECT_FALSE(second.image().isNull());
    // Both views loaded the same file at the same size, so one decode served both: the second was
    // a memory hit.
    EXPECT_EQ(cache.stats().decodes, 1);
}

TEST_F(ThumbTest, UrlChangedToNoneClearsThePictureAtOnce) {
    ThumbCache cache;
    auto thumb = shownVideo(cache);
    thumb->setUrl(std::nullopt);
    EXPECT_TRUE(thumb->image().isNull());
    // A tolerance of 8 makes sure the grey is really gone, not merely close to it.
    EXPECT_FALSE(near(centre(*thumb), mainColor, 8));
}

TEST_F(ThumbTest, LateDecodeForAnOlderPictureIsDropped) {
    const auto older = writeJpeg(dir / "thumbs/1/6.jpg", QColor(250, 200, 0));
    GatedCache gated;
    // The gate stops the decode of the older file inside the pool thread, before it reads the
    // file, until release.
    gated.gate.hold(older);
    Thumb cell(60, *gated);
    cell.setUrl(older);
    cell.show();
    // Waiting for started means the decode is in flight, not merely queued, when the cell switches
    // files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.gate.started(older); }, waitMs));
    // The cell is reused for another file while the older picture still decodes.
    cell.setUrl(preview);
    // The preview is not held, so it decodes at once and the cell shows grey before the older
    // decode ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cell.image().isNull(); }, waitMs));

    // A request of our own rides on the same decode: once it has its answer, the
    // cell's dropped one has been passed over.
    bool witnessed = false;
    // The side is worked out as the cell's own request would be, for example ceil(60 × 1.25) = 75
    // on a 1.25 ratio, so this load matches the held decode rather than starting another.
    const auto ticket = gated->load(older, int(std::ceil(60 * cell.devicePixelRatioF())),
                                    [&](const QImage&) { witnessed = true; });
    gated.gate.release(older);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed; }, waitMs));
    // Runs any delivery still queued for the cell, so the colour check below comes after the
    // dropped answer would have landed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(centre(cell), mainColor));
}

// A side of 60 splits into thirds of 20 pixels: 19.99 is still the first, 20 starts the second and
// 40 the third. Points past either end clamp to 0 or 2, even 1e300 and minus infinity, while NaN
// gives no index.
TEST(ThumbScrub, PointerPositionPicksTheThirdClampedToTheEnds) {
    const struct {
        double x;
        std::optional<int> index;
    } cases[] = {{0, 0},  {19.99, 0}, {20, 1},  {40, 2},
                 {60, 2}, {65, 2},    {-3, 0},  {1e300, 2},
                 {-std::numeric_limits<double>::infinity(), 0}, {std::nan(""), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(Thumb::hoverIndexFor(c.x, 60), c.index) << c.x;
    // A side of zero or less has no thirds, so any position gives no index.
    EXPECT_EQ(Thumb::hoverIndexFor(10, 0), std::nullopt);
    EXPECT_EQ(Thumb::hoverIndexFor(10, -5), std::nullopt);
}

// The test moves through the thirds of a 60-pixel thumb, checking which frame is drawn and how
// often the cache is asked.
TEST_F(ThumbTest, PointerScrubsThroughTheThreeFrames) {
    ThumbCache cache;
    auto thumb = shownVideo(cache);
    EXPECT_TRUE(thumb->showsScrubBar());

    // x = 30 is in the middle third, 20 to 40, so frame 1 is asked for and drawn.
    pointerAt(*thumb, 30);
    EXPECT_EQ(thumb->hoverIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->frameImage(1).isNull(); }, waitMs));
    EXPECT_TRUE(near(centre(*thumb), frameColors[1]));
    // Only the hovered third is read, so frame 0, never hovered, stays unloaded.
    EXPECT_TRUE(thumb->frameImage(0).isNull()) << "only the hovered third is read";

    // Within one third nothing more happens.
    const auto before = cache.stats();
    pointerAt(*thumb, 39);
    // x = 39 is still in the middle third, so the cache counts do not change.
    EXPECT_EQ(cache.stats().hits + cache.stats().misses, before.hits + before.misses);

    pointerAt(*thumb, 59);
    EXPECT_EQ(thumb->hoverIndex(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->frameImage(2).isNull(); }, waitMs));
    EXPECT_TRUE(near(centre(*thumb), frameColors[2]));

    // Leaving clears the hover index, and the main picture comes back at once.
    pointerLeaves(*thumb);
    EXPECT_EQ(thumb->hoverIndex(), std::nullopt);
    EXPECT_TRUE(near(centre(*thumb), mainColor));

    // A frame once loaded shows again without asking the cache.
    const auto loaded = cache.stats();
    pointerAt(*thumb, 30);
    EXPECT_TRUE(near(centre(*thumb), frameColors[1]));
    // Frame 1 is drawn from what the thumb already holds, so the cache's counts are the same as
    // before.
    EXPECT_EQ(cache.stats().hits + cache.stats().misses, loaded.hits + loaded.misses);
}

// A video with one or two frames still draws the scrub bar, yet the pointer picks no frame. An
// image, sound or document with three frames gets neither.
TEST_F(ThumbTest, PointerIsIgnoredWithoutExactlyThreeFramesOfAVideo) {
    const struct {
        FileKind kind;
        std::size_t frames;
        bool scrubBar;
    } cases[] = {{FileKind::video, 0, false}, {FileKind::video, 1, true}, {FileKind::video, 2, true},
                 {FileKind::image, 3, false}, {FileKind::audio, 3, false}, {FileKind::doc, 3, false}};
    for (const auto& c : cases) {
        ThumbCache cache;
        Thumb thumb(60, cache);
        thumb.setKind(c.kind);
        // Takes the first c.frames of the three paths; the count is cast because iterator
        // arithmetic takes a signed difference.
        thumb.setFrames({frames.begin(), frames.begin() + std::ptrdiff_t(c.frames)});
        thumb.show();
        pointerAt(thumb, 30);
        EXPECT_EQ(thumb.showsScrubBar(), c.scrubBar) << int(c.kind) << " " << c.frames;
        EXPECT_EQ(thumb.hoverIndex(), std::nullopt) << int(c.kind) << " " << c.frames;
        // No url is set, so any miss could only come from a frame read that the pointer must not
        // start.
        EXPECT_EQ(cache.stats().misses, 0);
    }
}

TEST_F(ThumbTest, UnreadableFrameLeavesTheMainPictureAndIsTriedOnTheNextEntry) {
    // With frame 1 gone, hovering the middle third makes the cache fail to read it.
    std::filesystem::remove(frames[1]);
    ThumbCache cache;
    auto thumb = shownVideo(cache);

    pointerAt(*thumb, 30);
    // One failure is that single read; processEvents then delivers the result to the thumb.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.stats().failures == 1; }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(thumb->hoverIndex(), 1);
    EXPECT_TRUE(thumb->frameImage(1).isNull());
    EXPECT_TRUE(near(centre(*thumb), mainColor));

    // The picture is written back; leaving the third and coming back is what asks again, as moves
    // inside one third ask nothing.
    writeJpeg(frames[1], frameColors[1], 120, 90);
    pointerAt(*thumb, 5);
    pointerAt(*thumb, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->frameImage(1).isNull(); }, waitMs));
    EXPECT_TRUE(near(centre(*thumb), frameColors[1]));
}

// After a new frame list, frames read from the old list are not kept.
TEST_F(ThumbTest, AnotherFrameListForgetsTheFramesLoaded) {
    ThumbCache cache;
    auto thumb = shownVideo(cache);
    pointerAt(*thumb, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->frameImage(0).isNull(); }, waitMs));

    // The reversed list puts the blue frame first, so hovering the first third after the change
    // must show blue, not the red loaded before.
    thumb->setFrames({frames[2], frames[1], frames[0]});
    EXPECT_EQ(thumb->hoverIndex(), std::nullopt);
    EXPECT_TRUE(thumb->frameImage(0).isNull());
    pointerAt(*thumb, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thumb->frameImage(0).isNull(); }, waitMs));
    EXPECT_TRUE(near(centre(*thumb), frameColors[2]));
}

} // namespace

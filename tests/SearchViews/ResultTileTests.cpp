/*
 * Checks how search hits are shown as grid tiles and list rows: the reason text, the tooltip and
 * badge symbol, the folder line under a tile's name, that a drive chip's whole name is drawn at
 * fractional positions, which third of a picture the pointer picks, a row's detail line, and how
 * ResultPictures loads previews and hover frames. Hits come from the fixture's hit() and
 * driveValue() helpers, so a hit's id is also its key for pictures and callbacks. ResultPictures
 * loads in the background and reports each finished hit id through the callback it was built with.
 * The tests wait on that callback, or on the cache's counters, before asking for the picture
 * again.
 */
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/ResultPictures.hpp"
#include "Pebblenook/SearchViews/ResultRow.hpp"
#include "Pebblenook/SearchViews/ResultRowText.hpp"
#include "Pebblenook/SearchViews/ResultTile.hpp"
#include "Pebblenook/SearchViews/ResultsModel.hpp"
#include "Pebblenook/SearchViews/TileThumb.hpp"
#include "SearchViews/ResultsFixture.hpp"
#include "SearchViews/ThumbFixtures.hpp"
#include "Support/TempDirectory.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

using pebblenook::app::ResultPictures;
using pebblenook::app::ResultRow;
using pebblenook::app::ResultRowText;
using pebblenook::app::ResultTile;
using pebblenook::app::ThumbCache;
using pebblenook::app::TileThumb;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

// Upper bound for each background wait; qWaitFor returns as soon as its condition holds, so this
// only matters when a load never finishes.
constexpr int waitMs = 20000;

TEST(ResultTile, ShowsEveryReasonButTheSearchersOwnWords) {
    const Drive card = driveValue(1, "Card");
    // An empty reason and the lowercase "filename" and "filter" are hidden, while the capitalised
    // "Filename" is shown, so the match is exact and case-sensitive; quoted speech passes through
    // unchanged.
    const struct {
        std::string why;
        std::optional<QString> shown;
    } cases[] = {
        {"", std::nullopt},
        {"filename", std::nullopt},
        {"filter", std::nullopt},
        {"Filename", QStringLiteral("Filename")},
        {"said “hello there”", QStringLiteral("said “hello there”")},
        {"path", QStringLiteral("path")},
    };
    for (const auto& c : cases) EXPECT_EQ(ResultRowText::reason(hit(1, "a.mov", FileKind::video, card, c.why)), c.shown) << c.why;
}

TEST(ResultTile, TooltipAndSceneBadgeSymbol) {
    const Drive card = driveValue(1, "Card");
    EXPECT_EQ(ResultTile::help(hit(1, "a.mov", FileKind::video, card)), QStringLiteral("Card"));
    // For "Trips/2024/a.mov" the file name is dropped and the folder "Trips/2024" follows the
    // drive name after a separator; a file at the root gets the drive name alone.
    EXPECT_EQ(ResultTile::help(hit(1, "Trips/2024/a.mov", FileKind::video, card)), QStringLiteral("Card › Trips/2024"));
    // The reason text picks the badge: "said hello" gives the waveform symbol and "seen at 0:12"
    // the film symbol.
    EXPECT_EQ(ResultTile::sceneSymbol(hit(1, "a.mov", FileKind::video, card, "said hello")), QStringLiteral("waveform"));
    EXPECT_EQ(ResultTile::sceneSymbol(hit(1, "a.mov", FileKind::video, card, "seen at 0:12")), QStringLiteral("film"));
    EXPECT_EQ(ResultTile::mediaHelp("Canon R5 · 4K · 60p"),
              QStringLiteral("Camera and format, read from the file: Canon R5 · 4K · 60p"));
}

// Fifty hits named "copyright" are told apart by their folders, as in the list.
TEST_F(ResultsViewTest, GridTilesNameTheFolderOfTheirFile) {
    QWidget view;
    ThumbCache cache;
    // The empty callback ignores finished loads, since this test only measures text layout.
    ResultPictures pictures{cache, [](std::int64_t) {}};
    ResultTile tile(*model, pictures, view);
    tile.setTileWidth(240);
    const Drive docs = driveValue(1, "Docs");
    // The second argument is the tile's top-left; {} puts the tile at the origin, so the rects are
    // in the tile's own coordinates.
    const auto deep = tile.geometry(hit(1, "share/doc/bash/copyright", FileKind::other, docs), {});
    EXPECT_EQ(deep.folderText, QStringLiteral("share/doc/bash"));
    EXPECT_GT(deep.folder.height(), 0);
    // The folder line may overlap the name by at most the spacing, and the chips start wholly
    // below the folder line.
    EXPECT_GE(deep.folder.top(), deep.name.bottom() - ResultTile::spacing);
    EXPECT_GE(deep.chips.top(), deep.folder.bottom());
    const auto top = tile.geometry(hit(2, "copyright", FileKind::other, docs), {});
    // A file at the root of its drive gets no folder line.
    EXPECT_TRUE(top.folderText.isEmpty()) << "at the top of its drive the chip says where it is";
}

// How far below `top` the text ink (the chip's name is near black on a light capsule)
// inside `area` reaches; -1 when there is none.
int inkDepth(const QImage& image, const QRect& area, int top) {
    // Scans from the bottom row up and returns at the first dark pixel, so the result is the
    // lowest ink, not the highest. Example: area rows 10 to 30, top 10, lowest ink on row 27 gives
    // 17.
    for (int y = area.bottom(); y >= area.top(); --y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // A gray level below 64 counts as ink; the white background and the light capsule stay
            // above it.
            if (qGray(image.pixel(x, y)) < 64) return y - top;
        }
    }
    return -1;
}

// The underscore of a drive name is its lowest stroke, on the chip's last rows of pixels:
// a chip drawn at a fraction of a pixel lost it, and "CAMERA_CARD" read "CAMERA CARD".
TEST_F(ResultsViewTest, AChipInATileOrARowDrawsAllOfItsDriveName) {
    QWidget view;
    ThumbCache cache;
    ResultPictures pictures{cache, [](std::int64_t) {}};
    ResultTile tile(*model, pictures, view);
    ResultRow row(*model, pictures, view, true);
    const auto found = hit(1, "DCIM/photo.jpg", FileKind::image, driveValue(1, "CAMERA_CARD"));
    app::DriveChip alone(found.drive, false);
    alone.setFont(view.font());
    alone.adjustSize();
    const QImage chip = alone.grab().toImage();
    // The reference depth: the chip drawn alone as a widget sits on whole pixels, so its
    // underscore is drawn.
    const int underscore = inkDepth(chip, chip.rect(), 0);
    // The lowest ink must lie in the lower half of the chip, which holds only when the underscore
    // is there; otherwise the comparisons below would prove nothing.
    ASSERT_GT(underscore, chip.height() / 2);

    // A one-hit model gives the delegates an index to paint.
    app::ResultsModel results;
    results.setResults({found});
    // Paints the one hit into a white image the size of the cell, either as a tile or as a row,
    // with the view's palette.
    const auto drawn = [&](bool asTile, const QRect& cell) {
        QImage image(cell.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = cell;
        option.palette = view.palette();
        if (asTile) {
            tile.paint(&painter, option, results.index(0));
        } else {
            row.paint(&painter, option, results.index(0));
        }
        return image;
    };
    const auto depthAt = [&](const QImage& image, const QPointF& chipAt) {
        // The chip's rect at its painted position, widened to whole pixels plus one row above and
        // below, so a chip at a fraction of a pixel still falls inside.
        const QRect area = QRectF(chipAt, chip.size()).toAlignedRect().adjusted(0, -1, 0, 1);
        // Depth is measured from the chip's top rounded to a whole pixel, matching the alone chip
        // measured from row 0.
        return inkDepth(image, area, int(std::round(chipAt.y())));
    };
    // Widths whose picture leaves the chip row at fractions of a pixel, among those the
    // grid gives its tiles (narrower ones cut the name to keep the chip in its tile).
    for (const double width : {214.0, 219.0, 222.0, 231.0, 240.0}) {
        tile.setTileWidth(width);
        const QRectF chips = tile.geometry(found, {}).chips;
        // The chip is vertically centred in the chips rect and starts at its left edge.
        const QPointF at(chips.left(), chips.center().y() - chip.height() / 2.0);
        EXPECT_EQ(depthAt(drawn(true, QRect(0, 0, int(width), 400)), at), underscore) << "a tile " << width << " wide";
    }
    const QRect cell(0, 0, 400, 81);
    // A row reports its chip's top-left directly in cell coordinates.
    EXPECT_EQ(depthAt(drawn(false, cell), row.geometry(found, cell).chip.topLeft()), underscore) << "a row";
}

// Each third of a 240-wide picture is 80 wide: 79.9 is still the first and 80 starts the second.
// Points left of 0 or past the width land in the first or last third, and a width of 0 gives no
// third.
TEST(TileThumb, PointerThirdsOfA240PointPicture) {
    const struct {
        double x;
        std::optional<int> third;
    } cases[] = {{0, 0}, {79.9, 0}, {80, 1}, {160, 2}, {240, 2}, {-5, 0}, {500, 2}};
    for (const auto& c : cases) EXPECT_EQ(TileThumb::hoverIndex(c.x, 240), c.third) << c.x;
    EXPECT_EQ(TileThumb::hoverIndex(10, 0), std::nullopt);
}

TEST(ResultRow, DetailLineSaysWhereSizeDateAndLength) {
    const Drive card = driveValue(1, "Card");
    // A fixed locale makes number and date text predictable; the default is set back to C at the
    // end so later tests are unaffected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto atRoot = hit(1, "a.mov", FileKind::video, card);
    atRoot.file.size = 1500000;
    atRoot.file.modified = dateFromSeconds(1709640000);  // 5 March 2024
    atRoot.file.duration = 59.5;
    const QFont font;
    // 1500000 bytes show as 1.5 MB, so megabytes are decimal, and 59.5 seconds rounds up to 1:00.
    EXPECT_EQ(ResultRow::detail(atRoot, font, 0), QStringLiteral("Card · 1.5 MB · Mar 5, 2024 · 1:00"));
    auto folder = hit(2, "Trips/2024", FileKind::other, card);
    folder.file.isDir = true;
    folder.file.modified = atRoot.file.modified;
    // A folder shows its parent folder instead of the drive, the word Folder instead of a size,
    // and no length.
    EXPECT_EQ(ResultRow::detail(folder, font, 0), QStringLiteral("Trips · Folder · Mar 5, 2024"));
    auto package = hit(3, "App.pkg", FileKind::other, card);
    package.file.pkg = 1;
    package.file.size = 0;
    // A package whose size is still 0 reads as pending rather than as zero bytes.
    EXPECT_EQ(ResultRowText::size(package.file), QStringLiteral("Size pending"));
    QLocale::setDefault(QLocale::c());
}

class ResultPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Writes a grey preview and three frames, all 160 by 100, under file names made from hit
        // id 5.
        preview = writeJpeg(dir / "thumbs/1/5.jpg", QColor(128, 128, 128), 160, 100);
        for (int i = 0; i < 3; ++i) {
            frames.push_back(writeJpeg(dir / ("thumbs/1/5_" + std::to_string(i) + ".jpg"), colors[i], 160, 100));
        }
    }

    TempDirectory dir{"result-pictures"};
    std::filesystem::path preview;
    std::vector<std::filesystem::path> frames;
    // Three clearly different colours let a test tell which frame was loaded.
    const QColor colors[3] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220)};
    ThumbCache cache;
    // Ids the background loads reported as ready; tests poll this set.
    std::set<std::int64_t> changed;
    // Declared after the cache and the set it refers to, so it is built after them and destroyed
    // before them.
    ResultPictures pictures{cache, [this](std::int64_t id) { changed.insert(id); }};
};

TEST_F(ResultPicturesTest, HoverShowsEachFrameReadOnceAndLeavingShowsThePreview) {
    // The first request finds nothing loaded, returns a null image and starts a background load
    // that ends with the callback.
    EXPECT_TRUE(pictures.picture(5, preview, 100).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.contains(5); }, waitMs));
    EXPECT_FALSE(pictures.picture(5, preview, 100).isNull());

    // hover returns true when the shown picture changes; third 1 picks frames[1], the green one.
    EXPECT_TRUE(pictures.hover(5, 1, frames, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.hoveredFrame(5).isNull(); }, waitMs));
    EXPECT_TRUE(near(pictures.hoveredFrame(5).pixelColor(50, 50), colors[1]));
    EXPECT_FALSE(pictures.hover(5, 1, frames, 100));  // the same third changes nothing

    // Leaving the picture, with no third, clears the hovered frame.
    EXPECT_TRUE(pictures.hover(5, std::nullopt, {}, 100));
    EXPECT_TRUE(pictures.hoveredFrame(5).isNull());
    const auto decodes = cache.stats().decodes;
    // With the cache emptied, hovering again must not decode anything: the frame is kept with the
    // hit.
    cache.clear();
    EXPECT_TRUE(pictures.hover(5, 1, frames, 100));
    EXPECT_FALSE(pictures.hoveredFrame(5).isNull());  // kept by the hit, not read again
    EXPECT_EQ(cache.stats().decodes, decodes);

    // Only three frames scrub.
    EXPECT_FALSE(pictures.hover(6, 0, {frames[0]}, 100));
}

TEST_F(ResultPicturesTest, AnUnreadablePreviewIsNotReadAgainUntilItsFileChanges) {
    const auto broken = dir.write("thumbs/1/6.jpg", "not a picture");
    pictures.picture(6, broken, 100);
    // Waits until decoding the broken file has failed once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.stats().failures == 1; }, waitMs));
    // Lets queued notifications from the failed load run before the picture is asked for again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pictures.picture(6, broken, 100).isNull());
    // Still one decode in all: asking again for the unchanged broken file did not retry it.
    EXPECT_EQ(cache.stats().decodes, 1);
    pictures.picture(6, preview, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.contains(6); }, waitMs));
    // keepOnly drops hit 6, so with no path given it has no picture left.
    pictures.keepOnly({5});
    EXPECT_TRUE(pictures.picture(6, std::nullopt, 100).isNull());
}

} // namespace

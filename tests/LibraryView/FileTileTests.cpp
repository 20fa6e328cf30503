/*
 * Checks how a file tile in the drive page's grid reads and draws, and one retry case of
 * CellPictures. Most tests build a FileTile from a hand-made FileRecord and an empty Drive. They
 * either read its texts (the size and length line, the picture URL, the wrapped name) or paint it
 * into a QImage and sample pixels at computed points. The pixel checks cover selection, the drive
 * colour, picture cropping and the video scrub bar. The last test shows a real DrivePage over the
 * fixture's catalogue and sends mouse moves to the grid's viewport to see which frame the pointer
 * picks.
 */
#include "DrivePageFixture.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/LibraryView/CellPictures.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/FileTile.hpp"
#include "Pebblenook/LibraryView/FolderGrid.hpp"
#include "SearchViews/ThumbFixtures.hpp"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::FileTile;

// Builds a video record for drive 3, file 7, the pair the preview test expects in the thumbnail
// URL; the duration stays empty unless one is given.
FileRecord file(std::int64_t size, std::optional<double> duration = std::nullopt) {
    FileRecord record;
    record.id = 7;
    record.driveId = 3;
    record.name = "clip.mov";
    record.ext = "mov";
    record.kind = FileKind::video;
    record.size = size;
    record.duration = duration;
    return record;
}

TEST(FileTile, DetailLineIsTheSizeThenTheLength) {
    // The locale is fixed so that size texts format the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Drive drive;
    const QString sep = QString::fromUtf8(" · ");
    const QString size = app::ByteCountText::file(5'000'000);

    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, shown as 1:02:05. 65 seconds has no hours
    // part and shows as 1:05. Without a duration, only the size is shown.
    EXPECT_EQ(FileTile(file(5'000'000, 3725), drive, false).detailLine(), size + sep + "1:02:05");
    EXPECT_EQ(FileTile(file(5'000'000, 65), drive, false).detailLine(), size + sep + "1:05");
    EXPECT_EQ(FileTile(file(5'000'000), drive, false).detailLine(), size);
    EXPECT_EQ(FileTile(file(0), drive, false).detailLine(), app::ByteCountText::file(0));

    // A package whose size is still 0 reads as pending, while an ordinary 0-byte file shows a zero
    // size; once the package has a size, it shows like any file.
    FileRecord package = file(0);
    package.pkg = 1;
    EXPECT_EQ(FileTile(package, drive, false).detailLine(), "Size pending");
    package.size = 42'000;
    EXPECT_EQ(FileTile(package, drive, false).detailLine(), app::ByteCountText::file(42'000));

    // A folder's detail line is empty even though its record carries a size.
    FileRecord folder = file(123'456);
    folder.isDir = true;
    EXPECT_EQ(FileTile(folder, drive, false).detailLine(), "");
}

TEST(FileTile, PictureOnlyOnceThePreviewPassMadeOne) {
    const CatalogPaths paths("/tmp/pebblenook-tile-root");
    const Drive drive;
    FileRecord record = file(10);
    // passThumb values of 0 and 2 both give no picture; 1 yields the thumbnail URL for drive 3,
    // file 7.
    for (const int pass : {0, 2}) {
        record.passThumb = pass;
        EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), std::nullopt) << pass;
    }
    record.passThumb = 1;
    EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), paths.thumbURL(3, 7));
    // A folder gets no picture even when passThumb is 1.
    record.isDir = true;
    EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), std::nullopt);
}

TEST(FileTile, LongNamesWrapToTwoLinesAndAreCut) {
    FileRecord record = file(10);
    // A name of 204 characters cannot fit in two lines at 120 pixels wide, so the second line must
    // end in an ellipsis.
    record.name = std::string(200, 'x') + ".mov";
    const QFont font = QApplication::font();
    const QString text = FileTile(record, Drive(), false).nameText(font, 120);
    const auto lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << text.toStdString();
}

// Paints a tile 160 wide and as tall as heightFor gives, on white, with a pure blue highlight so
// that selection shows as blue over red in the pixel checks; no picture is passed.
QImage render(const FileRecord& record, const Drive& drive, bool selected) {
    const QSize size(160, FileTile::heightFor(QApplication::font()));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    FileTile(record, drive, selected).paint(painter, QRect(QPoint(), size), palette, QApplication::font(), QImage());
    return image;
}

TEST(FileTile, SelectionTintsAndBordersWithoutChangingTheSize) {
    const FileRecord record = file(10);
    const QImage plain = render(record, Drive(), false);
    const QImage selected = render(record, Drive(), true);
    ASSERT_EQ(plain.size(), selected.size());
    // The border runs down the left edge; unselected it is invisible.
    const QPoint edge(1, plain.height() / 2);
    // Selected, blue exceeds red by more than 60 at the edge; unselected, the two stay within 10
    // of each other, as on the white fill.
    EXPECT_GT(qBlue(selected.pixel(edge)) - qRed(selected.pixel(edge)), 60);
    EXPECT_LT(std::abs(qBlue(plain.pixel(edge)) - qRed(plain.pixel(edge))), 10);
}

TEST(FileTile, FolderSymbolTakesTheDrivesColour) {
    FileRecord folder = file(0);
    folder.isDir = true;
    Drive drive;
    drive.color = "red";
    const QImage image = render(folder, drive, false);
    // This colour appears only in the failure message; the pixel check asks for red to lead both
    // green and blue by more than 60.
    const QColor red = app::viewColor("red");
    // Some pixel of the symbol's area is reddish, none is bluish.
    bool reddish = false;
    // The searched area is centred at x 80, the middle of the 160-wide tile. It starts 30 below
    // the padding, is as wide as the folder symbol and is 40 high.
    const QRect symbol(80 - FileTile::folderSymbolSize / 2, FileTile::padding + 30, FileTile::folderSymbolSize, 40);
    for (int y = symbol.top(); y < symbol.bottom(); ++y) {
        for (int x = symbol.left(); x < symbol.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > pixel.blue() + 60 && pixel.red() > pixel.green() + 60) reddish = true;
        }
    }
    EXPECT_TRUE(reddish) << red.name().toStdString();
}

// A video whose preview pass succeeded (passThumb 1), so the tile draws whatever picture is handed
// to paint.
FileRecord video() {
    FileRecord file;
    file.id = 1;
    file.name = "clip.mov";
    file.path = "clip.mov";
    file.ext = "mov";
    file.kind = FileKind::video;
    file.passThumb = 1;
    return file;
}

// The tile drawn on black at 160 points wide.
QImage drawn(const FileRecord& file, const QImage& picture, std::size_t frames, std::optional<int> hover) {
    const QFont font;
    const QRect rect(0, 0, 160, FileTile::heightFor(font));
    QImage canvas(rect.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    Drive drive;
    // frames is how many scrub frames exist and hover is the segment under the pointer; both go
    // straight to paint.
    FileTile(file, drive, false).paint(painter, rect, QPalette(), font, picture, frames, hover);
    return canvas;
}

TEST(FileTile, APreviewFillsItsSquareCroppedAndAVideoWithFramesShowsTheScrubBar) {
    // The picture area is square: its width equals the tile's fixed picture height.
    const QRect square = FileTile::pictureRect(QRect(0, 0, 160, FileTile::heightFor(QFont())));
    ASSERT_EQ(square.width(), FileTile::pictureHeight);

    // A wide picture reaches the square's top and bottom, as the result tiles crop theirs.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // A 300 by 100 picture scaled to fit would leave bands above and below. Red found 8 pixels
    // inside both the top and bottom edges shows it was scaled to fill and cropped at the sides.
    const QImage filled = drawn(video(), wide, 0, std::nullopt);
    for (const QPoint at : {QPoint(square.center().x(), square.top() + 8), QPoint(square.center().x(), square.bottom() - 8)}) {
        EXPECT_TRUE(near(filled.pixelColor(at), Qt::red)) << at.x() << "," << at.y();
    }

    // The bar's segments: the hovered one white, the others dimmed; none without frames.
    QImage blue(100, 100, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // The three segments share the width left after 4 pixels of margin on each side and two
    // 2-pixel gaps. Segment i is centred at left + 4 + i × (segment + 2) + segment / 2, sampled 5
    // pixels above the square's bottom.
    const double segment = (square.width() - 2 * 4 - 2 * 2) / 3.0;
    const int y = square.top() + square.height() - 5;
    const auto segmentAt = [&](int i) { return QPoint(int(square.left() + 4 + i * (segment + 2) + segment / 2), y); };
    // With three frames and the pointer over the second, segment 1 is white and segment 0 is
    // dimmed, so it is neither white nor the blue beneath.
    const QImage scrubbing = drawn(video(), blue, 3, 1);
    EXPECT_TRUE(near(scrubbing.pixelColor(segmentAt(1)), Qt::white));
    EXPECT_FALSE(near(scrubbing.pixelColor(segmentAt(0)), Qt::white));
    EXPECT_FALSE(near(scrubbing.pixelColor(segmentAt(0)), Qt::blue));
    // With no frames, the same point shows the picture's blue, so no bar is drawn.
    EXPECT_TRUE(near(drawn(video(), blue, 0, std::nullopt).pixelColor(segmentAt(1)), Qt::blue));
    // An image gets no bar even when frames and a hover segment are given.
    FileRecord photo = video();
    photo.kind = FileKind::image;
    EXPECT_TRUE(near(drawn(photo, blue, 3, 1).pixelColor(segmentAt(1)), Qt::blue)) << "only a video scrubs";
}

// A preview that could not be read was not asked for again until another folder showed.
TEST(CellPictures, AFileThatCouldNotBeReadIsReadAgainAtItsNextLookup) {
    // The file does not exist yet, so the first lookup gives a null picture and the load it starts
    // finds nothing.
    TempDirectory dir("pebblenook-cell-pictures");
    const auto file = dir.path() / "thumb.jpg";
    QWidget viewport;
    app::ThumbCache cache;
    app::CellPictures pictures(viewport, cache);
    EXPECT_TRUE(pictures.picture(file, 64).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.pendingLoads() == 0; }, 10000));

    // Once the file exists, the next lookup starts a fresh load instead of keeping the failed
    // result, leaving one pending; when that load ends, the picture is there.
    writeJpeg(file, Qt::green);
    EXPECT_TRUE(pictures.picture(file, 64).isNull());
    EXPECT_EQ(pictures.pendingLoads(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.pendingLoads() == 0; }, 10000));
    EXPECT_FALSE(pictures.picture(file, 64).isNull());
}

// The frames followed the pointer anywhere on the tile, over its name lines too.
TEST_F(DrivePageTest, AVideoTileScrubsOnlyUnderThePointerOverItsPicture) {
    // Stores the grid layout so the page opens showing the grid.
    app::DrivePageLayout::store("grid");
    const auto drive = addDrive(stored("Studio"));
    // One clip, with its thumbnail and three frame images written, so that the tile has frames to
    // scrub.
    const std::int64_t clip = addEntry(drive, {"clip.mov", false, 100, 1, 12.0});
    const CatalogPaths& paths = model->catalog().paths();
    writeJpeg(paths.thumbURL(drive, clip), Qt::gray);
    for (int i = 0; i < 3; ++i) writeJpeg(paths.frameURL(drive, clip, i), Qt::gray);
    app::DrivePage page(*model, driveRecord(drive));
    page.resize(900, 600);
    page.show();
    deliver();
    app::FolderGrid& grid = page.grid();
    ASSERT_EQ(grid.model()->rowCount(), 1);
    const QRect tile = grid.visualRect(grid.model()->index(0, 0));
    const QRect picture = FileTile::pictureRect(tile);
    // Mouse moves go straight to the grid's viewport with no buttons held, as plain hovering
    // would.
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &move);
    };
    // 4 pixels inside the right edge picks the last of three frames, index 2; 4 pixels inside the
    // left edge picks frame 0.
    const int x = picture.right() - 4;
    moveTo({x, picture.center().y()});
    EXPECT_EQ(grid.hoverFrame(0), 2);
    moveTo({picture.left() + 4, picture.center().y()});
    EXPECT_EQ(grid.hoverFrame(0), 0);
    // Below the picture and past the spacing, the pointer is over the name lines.
    moveTo({x, picture.bottom() + FileTile::spacing + 4});
    EXPECT_EQ(grid.hoverFrame(0), std::nullopt) << "the name lines do not scrub";
}

} // namespace
} // namespace pebblenook::test

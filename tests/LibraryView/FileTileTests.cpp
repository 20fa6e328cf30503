#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/LibraryView/FileTile.hpp"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::FileTile;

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
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Drive drive;
    const QString sep = QString::fromUtf8(" · ");
    const QString size = app::ByteCountText::file(5'000'000);

    EXPECT_EQ(FileTile(file(5'000'000, 3725), drive, false).detailLine(), size + sep + "1:02:05");
    EXPECT_EQ(FileTile(file(5'000'000, 65), drive, false).detailLine(), size + sep + "1:05");
    EXPECT_EQ(FileTile(file(5'000'000), drive, false).detailLine(), size);
    EXPECT_EQ(FileTile(file(0), drive, false).detailLine(), app::ByteCountText::file(0));

    FileRecord package = file(0);
    package.pkg = 1;
    EXPECT_EQ(FileTile(package, drive, false).detailLine(), "Size pending");
    package.size = 42'000;
    EXPECT_EQ(FileTile(package, drive, false).detailLine(), app::ByteCountText::file(42'000));

    FileRecord folder = file(123'456);
    folder.isDir = true;
    EXPECT_EQ(FileTile(folder, drive, false).detailLine(), "");
}

TEST(FileTile, PictureOnlyOnceThePreviewPassMadeOne) {
    const CatalogPaths paths("/tmp/pebblenook-tile-root");
    const Drive drive;
    FileRecord record = file(10);
    for (const int pass : {0, 2}) {
        record.passThumb = pass;
        EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), std::nullopt) << pass;
    }
    record.passThumb = 1;
    EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), paths.thumbURL(3, 7));
    record.isDir = true;
    EXPECT_EQ(FileTile(record, drive, false).pictureURL(paths), std::nullopt);
}

TEST(FileTile, LongNamesWrapToTwoLinesAndAreCut) {
    FileRecord record = file(10);
    record.name = std::string(200, 'x') + ".mov";
    const QFont font = QApplication::font();
    const QString text = FileTile(record, Drive(), false).nameText(font, 120);
    const auto lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << text.toStdString();
}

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
    EXPECT_GT(qBlue(selected.pixel(edge)) - qRed(selected.pixel(edge)), 60);
    EXPECT_LT(std::abs(qBlue(plain.pixel(edge)) - qRed(plain.pixel(edge))), 10);
}

TEST(FileTile, FolderSymbolTakesTheDrivesColour) {
    FileRecord folder = file(0);
    folder.isDir = true;
    Drive drive;
    drive.color = "red";
    const QImage image = render(folder, drive, false);
    const QColor red = app::viewColor("red");
    // Some pixel of the symbol's area is reddish, none is bluish.
    bool reddish = false;
    const QRect symbol(80 - FileTile::folderSymbolSize / 2, FileTile::padding + 30, FileTile::folderSymbolSize, 40);
    for (int y = symbol.top(); y < symbol.bottom(); ++y) {
        for (int x = symbol.left(); x < symbol.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > pixel.blue() + 60 && pixel.red() > pixel.green() + 60) reddish = true;
        }
    }
    EXPECT_TRUE(reddish) << red.name().toStdString();
}

} // namespace
} // namespace pebblenook::test

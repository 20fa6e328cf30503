#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>

class QPainter;

namespace pebblenook::app {

// One entry of a folder's icon grid: a folder as a large folder symbol in its drive's
// colour, a file as its stored preview (or its kind's symbol while it has none), the
// name below and, for files, the size and length. It only draws; the grid picks the
// picture, the selection and handles the pointer.
class FileTile {
public:
    static constexpr int pictureHeight = 110;
    static constexpr int spacing = 6;
    static constexpr int padding = 8;
    static constexpr double cornerRadius = 10;
    static constexpr double pictureRadius = 6;
    static constexpr int folderSymbolSize = 54;
    static constexpr double folderOpacity = 0.8;
    static constexpr double selectedFillOpacity = 0.18;
    static constexpr double restingFillOpacity = 0.4;
    static constexpr double borderWidth = 1.5;
    static constexpr double borderOpacity = 0.8;
    static constexpr int nameLines = 2;
    // Between the size and the length of a clip: a space, a middle dot, a space.
    static constexpr const char* separator = " \u00B7 ";

    FileTile(const FileRecord& file, const Drive& drive, bool selected);

    // The stored preview once the preview pass made one; none for folders and other files.
    std::optional<std::filesystem::path> pictureURL(const CatalogPaths& paths) const;
    // "Size pending" or the size, then the length of a clip; empty for a folder.
    QString detailLine() const;
    // The name as drawn: centred, wrapped to two lines, cut after the second.
    QString nameText(const QFont& font, int width) const;

    // The height of every tile of a grid whose tiles are this wide.
    static int heightFor(const QFont& font);
    // Where a tile drawn in `rect` has its picture: a square as tall as the picture
    // row, centred. The pointer scrubs a video's frames only over it.
    static QRect pictureRect(const QRect& rect);
    // Draws the tile into `rect`. `picture` is the preview (or a hover frame) when loaded;
    // a video with `frames` stored hover frames shows the scrub bar, `hoverFrame` bright.
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font, const QImage& picture,
               std::size_t frames = 0, std::optional<int> hoverFrame = std::nullopt) const;

    const FileRecord& file() const noexcept { return file_; }
    bool selected() const noexcept { return selected_; }

private:
    void paintPicture(QPainter& painter, const QRect& square, const QPalette& palette, const QImage& picture) const;

    const FileRecord& file_;
    const Drive& drive_;
    bool selected_;
};

} // namespace pebblenook::app

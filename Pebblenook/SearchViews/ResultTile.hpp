#pragma once

#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/PluggedInMark.hpp"
#include "Pebblenook/SearchViews/WidgetStamp.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QStringList>
#include <QStyledItemDelegate>

#include <filesystem>
#include <optional>
#include <vector>

namespace pebblenook::app {

class AppModel;
class ResultPictures;

// Draws one hit of the results grid as a tile: its picture with the scene-time and
// duration badges, its name and folder (many hits share a name), why it was found, its camera and format line, and its
// drive with the plugged-in mark. Cells of a ResultsModel; the tile fills the cell
// but for the grid's spacing to its right and below.
class ResultTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double inset = 8;
    static constexpr double spacing = 6;
    static constexpr double badgeOffset = 6;
    static constexpr double cornerRadius = 10;
    static constexpr double selectedFill = 0.18;
    static constexpr double restingFill = 0.4;
    static constexpr double borderWidth = 1.5;
    static constexpr double borderOpacity = 0.8;
    static constexpr int reasonLines = 2;
    static constexpr int mediaLines = 2;

    // Where the parts of one tile go, from its top-left corner.
    struct Geometry {
        QRectF tile;
        QRectF picture;
        QRectF name;
        // The folder the file is in, as the list's detail line has it; none at a drive's top.
        QRectF folder;
        QString folderText;
        QRectF why;
        QRectF media;
        QRectF chips;
        // Within `chips`: the drive chip, its name cut to leave the plugged-in mark room.
        QRectF chip;
        QRectF mark;
        QStringList whyLines;
        QStringList mediaLines;
    };

    // `view` draws the tiles; its font and palette are theirs.
    ResultTile(AppModel& model, ResultPictures& pictures, QWidget& view);

    // The tile's tooltip: the drive's name, then " › " and the parent folder when there is one.
    static QString help(const SearchResult& hit);
    static QString mediaHelp(const std::string& line);
    // The scene badge's symbol: "waveform" for a hit in what was said, else "film".
    static QString sceneSymbol(const SearchResult& hit);

    // The picture of a hit: none for a folder, else its scene image or preview.
    std::optional<std::filesystem::path> pictureURL(const SearchResult& hit) const;
    // The frames the picture scrubs through: none for a scene hit.
    std::vector<std::filesystem::path> frames(const SearchResult& hit) const;

    // The width of one tile; the cell adds the grid's spacing.
    void setTileWidth(double width);
    double tileWidth() const { return tileWidth_; }
    // The cell every tile gets: the tallest of `hits` plus the spacing.
    void fitCells(const std::vector<SearchResult>& hits, QSizeF spacing);
    QSize cellSize() const { return cellSize_; }
    Geometry geometry(const SearchResult& hit, const QPointF& origin);
    // Pixels wanted of a picture's shorter side.
    int pictureSide() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintTile(QPainter& painter, const SearchResult& hit, const QRectF& cell, bool selected);
    void paintBadges(QPainter& painter, const SearchResult& hit, const QRectF& picture) const;
    QFont nameFont() const;

    AppModel& model_;
    ResultPictures& pictures_;
    QWidget& view_;
    double tileWidth_ = 240;
    QSize cellSize_{254, 260};
    WidgetStamp<DriveChip> chip_{Drive{}, false};
    WidgetStamp<PluggedInMark> mark_{Drive{}};
};

} // namespace pebblenook::app

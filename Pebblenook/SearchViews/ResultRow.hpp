#pragma once

#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/PluggedInMark.hpp"
#include "Pebblenook/SearchViews/WidgetStamp.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QStyledItemDelegate>

#include <optional>

namespace pebblenook::app {

class AppModel;
class ResultPictures;

// Draws one hit of the results list: its thumbnail, its name, where it lives with its
// size, date and length, why it was found, its camera and format line, the plugged-in
// mark and, when asked, the drive's chip at the end. Cells of a ResultsModel.
class ResultRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double pictureSide = 44;
    static constexpr double gap = 12;
    static constexpr double lineGap = 2;
    static constexpr double rowPadding = 2;
    static constexpr double sideInset = 10;
    static constexpr double cellPadding = 4;

    // Where the parts of one row go.
    struct Geometry {
        QRectF picture;
        QRectF name;
        QRectF detail;
        QRectF why;
        QRectF media;
        QRectF mark;
        QRectF chip;
        double height = 0;
    };

    ResultRow(AppModel& model, ResultPictures& pictures, QWidget& view, bool showChip);

    // The detail line: where the file lives, its size, its date and length, joined by
    // middle dots; `where` cut in its middle to fit `width` (no limit when not positive).
    static QString detail(const SearchResult& hit, const QFont& font, double width);

    Geometry geometry(const SearchResult& hit, const QRectF& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintRow(QPainter& painter, const SearchResult& hit, const QStyleOptionViewItem& option);

    AppModel& model_;
    ResultPictures& pictures_;
    QWidget& view_;
    bool showChip_;
    WidgetStamp<DriveChip> chip_{Drive{}, false};
    WidgetStamp<PluggedInMark> mark_{Drive{}};
};

} // namespace pebblenook::app

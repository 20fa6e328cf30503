#pragma once

#include "Pebblenook/AppModel/PreviewCandidate.hpp"
#include "Pebblenook/SearchViews/ResultFilter.hpp"
#include "Pebblenook/SearchViews/ResultsLayout.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;
class QPropertyAnimation;
class QStackedWidget;
class QToolButton;

namespace pebblenook::app {

class AppModel;
class ResultFilterBar;
class ResultPictures;
class ResultRow;
class ResultTile;
class ResultsEmptyState;
class ResultsItemView;
class ResultsModel;

// The library's search results as a list or a grid, with the filter bar.
class ResultsGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double minColumnWidth = 210;
    static constexpr double maxColumnWidth = 280;
    static constexpr double columnSpacing = 14;
    static constexpr double rowSpacing = 16;
    static constexpr double gridMargin = 16;
    // How long the grid takes to scroll a tile chosen with the arrow keys into view.
    static constexpr int keyScrollMs = 120;
    // User defaults key of the stored layout and the variable that overrides it.
    static constexpr const char* layoutKey = "searchResultsLayout";
    static constexpr const char* layoutVariable = "PEBBLENOOK_RESULTS_LAYOUT";

    using Candidates = std::vector<PreviewCandidate>;

    explicit ResultsGrid(AppModel& model, QWidget* parent = nullptr);
    ~ResultsGrid() override;
    // The results of the latest search and the text as typed.
    void setResults(const std::vector<SearchResult>& results, const QString& query);
    const ResultFilter& filter() const noexcept { return filter_; }
    void setFilter(const ResultFilter& filter);

    // True when at least half of the hits are photos or videos (folders never count).
    static bool prefersGrid(const std::vector<SearchResult>& results);
    // The grid or the list: the variable when it names a layout exactly, else the stored one.
    static bool showGrid(const std::optional<std::string>& variable, ResultsLayout stored,
                         const std::vector<SearchResult>& results);
    // Columns of the grid in an area `width` wide, at least one.
    static int columns(double width);
    // Width of one tile in such an area.
    static double tileWidth(double width);
    // "12 results", "1 result"; empty without hits.
    static QString subtitleFor(std::size_t count);

    bool showsGrid() const;
    ResultsLayout storedLayout() const;
    void setStoredLayout(ResultsLayout layout);
    const std::vector<SearchResult>& results() const;
    const QString& query() const noexcept { return query_; }
    std::optional<std::int64_t> selected() const noexcept { return selected_; }
    void setSelected(std::optional<std::int64_t> fileId);
    QString subtitle() const { return subtitleFor(results().size()); }
    // Gives the keyboard to the list or grid on show, the first hit selected when
    // none is; false without hits.
    bool enterResults();
    // What Quick Look is handed: one pair per hit, the file on its mounted drive, else its preview.
    Candidates quickLookCandidates() const;
    // The width the grid's columns were last fitted to.
    double gridWidth() const noexcept { return gridWidth_; }

Q_SIGNALS:
    // The user changed the filter (the bar or the reset).
    void filterChanged(const pebblenook::app::ResultFilter& filter);
    // The window's subtitle: the number of hits.
    void subtitleChanged(const QString& subtitle);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void editFilter(const ResultFilter& filter);
    void refreshContent();
    void fitGrid();
    void selectionMoved();
    void applySelection();
    void rebuildCandidates();
    bool gridKey(QKeyEvent* event);
    bool spaceKey(QKeyEvent* event);
    bool openKey(QKeyEvent* event);
    // Scrolls the grid the least that shows `row`, eased out from offset `from`.
    void easeInto(int row, int from);
    void openRow(int row);
    void showMenu(int row, const QPoint& globalPos);
    void pictureHovered(ResultsItemView& view, int row, std::optional<int> third);

    AppModel& model_;
    ResultFilter filter_;
    QString query_;
    std::optional<std::int64_t> selected_;
    double gridWidth_ = 0;
    bool applyingSelection_ = false;

    std::unique_ptr<ResultPictures> pictures_;
    ResultsModel* results_;
    ResultFilterBar* bar_;
    QToolButton* listButton_;
    QToolButton* gridButton_;
    QToolButton* autoButton_;
    QStackedWidget* content_;
    ResultsItemView* list_;
    ResultsItemView* grid_;
    ResultsEmptyState* empty_;
    ResultRow* rows_;
    ResultTile* tiles_;
    QPropertyAnimation* keyScroll_;
};

} // namespace pebblenook::app

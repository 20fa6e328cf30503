/*
 * Runs the results area: a filter bar and layout picker sit above a stack that shows a list, a
 * thumbnail grid or the empty state. Both views share one ResultsModel and one selection model and
 * are drawn by ResultRow and ResultTile. Finished pictures are reported by file id and repaint
 * that hit in both views. The layout comes from an environment variable, else the stored setting,
 * else from how many hits are photos or videos; refreshContent applies it after each change of
 * results, filter, layout or visibility. selected_ holds the chosen file id: applySelection pushes
 * it into the views, selectionMoved pulls it back, and each change rebuilds the Quick Look
 * candidates.
 */
#include "Pebblenook/SearchViews/ResultsGrid.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SearchViews/ResultContextMenu.hpp"
#include "Pebblenook/SearchViews/ResultFilterBar.hpp"
#include "Pebblenook/SearchViews/ResultPictures.hpp"
#include "Pebblenook/SearchViews/ResultRow.hpp"
#include "Pebblenook/SearchViews/ResultTile.hpp"
#include "Pebblenook/SearchViews/ResultsEmptyState.hpp"
#include "Pebblenook/SearchViews/ResultsItemView.hpp"
#include "Pebblenook/SearchViews/ResultsModel.hpp"
#include "Pebblenook/SearchViews/ThumbCache.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

namespace pebblenook::app {

namespace {

// Makes one checkable, icon-only List or Grid button whose object name is the lowercased name plus
// Layout, e.g. listLayout. Its icon is redrawn in the palette's button-text colour whenever the
// palette changes.
QToolButton* layoutButton(QWidget* parent, const char* name, bool grid) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name).toLower() + QStringLiteral("Layout"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setText(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ViewStyle::whenPaletteChanges(*button, [grid](QWidget& widget, const QPalette& palette) {
        static_cast<QToolButton&>(widget).setIcon(ViewStyle::layoutSymbol(grid, palette.color(QPalette::ButtonText)));
    });
    return button;
}

// Shared by both views: no frame, and never a horizontal scroll bar.
void setupView(ResultsItemView& view) {
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

ResultsGrid::ResultsGrid(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      results_(new ResultsModel(this)),
      bar_(new ResultFilterBar(model, this)),
      content_(new QStackedWidget(this)),
      list_(new ResultsItemView(content_)),
      grid_(new ResultsItemView(content_)),
      empty_(new ResultsEmptyState(content_)),
      keyScroll_(new QPropertyAnimation(grid_->verticalScrollBar(), "value", this)) {
    // Arrow keys in the grid animate the scroll bar's value, easing out over keyScrollMs.
    keyScroll_->setDuration(keyScrollMs);
    keyScroll_->setEasingCurve(QEasingCurve::OutCubic);
    // A finished picture repaints its hit in both views, since either may be on screen; a file
    // that is no longer among the results is skipped.
    pictures_ = std::make_unique<ResultPictures>(ThumbCache::shared(), [this](std::int64_t fileId) {
        if (const auto row = results_->rowOf(fileId)) {
            list_->update(results_->index(*row));
            grid_->update(results_->index(*row));
        }
    });
    list_->setObjectName(QStringLiteral("resultsList"));
    grid_->setObjectName(QStringLiteral("resultsGrid"));
    empty_->setObjectName(QStringLiteral("emptyState"));

    // The layout picker: the list or the grid, stored as the user's choice.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("layoutPicker"));
    picker->setAccessibleName(QStringLiteral("Results layout"));
    picker->setToolTip(QStringLiteral("Show results as a list or as a grid of thumbnails"));
    listButton_ = layoutButton(picker, "List", false);
    gridButton_ = layoutButton(picker, "Grid", true);
    // The way back to letting the results decide, once List or Grid was chosen.
    autoButton_ = new QToolButton(picker);
    autoButton_->setObjectName(QStringLiteral("autoLayout"));
    autoButton_->setCheckable(true);
    autoButton_->setAutoRaise(true);
    autoButton_->setText(QStringLiteral("Auto"));
    autoButton_->setToolTip(QStringLiteral("Choose by the results: a grid when at least half are photos or videos"));
    // Only List and Grid are exclusive. Auto stays outside the group, so it can be checked
    // alongside whichever of the two the results chose.
    auto* choices = new QButtonGroup(picker);
    choices->setExclusive(true);
    choices->addButton(listButton_);
    choices->addButton(gridButton_);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, ResultFilterBar::sidePadding, 0);
    pickerRow->setSpacing(0);
    pickerRow->addWidget(autoButton_);
    pickerRow->addWidget(listButton_);
    pickerRow->addWidget(gridButton_);
    connect(listButton_, &QToolButton::clicked, this, [this] { setStoredLayout(ResultsLayout::list); });
    connect(gridButton_, &QToolButton::clicked, this, [this] { setStoredLayout(ResultsLayout::grid); });
    connect(autoButton_, &QToolButton::clicked, this, [this] { setStoredLayout(ResultsLayout::automatic); });

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(bar_, 1);
    top->addWidget(picker, 0, Qt::AlignVCenter);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(top);
    column->addWidget(divider);
    column->addWidget(content_, 1);

    setupView(*list_);
    list_->setModel(results_);
    rows_ = new ResultRow(model_, *pictures_, *list_, true);
    list_->setItemDelegate(rows_);
    // The list's hover area for pictures; folders have none, so they get an empty rect.
    list_->setPictureArea([this](const QModelIndex& index, const QRect& cell) {
        const SearchResult& hit = results_->result(index.row());
        return hit.file.isDir ? QRectF() : rows_->geometry(hit, cell).picture;
    });
    // In the list only Space and Return are taken here; arrows stay the view's own.
    list_->setKeyHandler([this](QKeyEvent* event) { return spaceKey(event) || openKey(event); });

    setupView(*grid_);
    grid_->setModel(results_);
    // Sharing the list's selection model keeps one selection across both layouts, and
    // selectionMoved listens on that model alone.
    grid_->setSelectionModel(list_->selectionModel());
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    // Uniform sizes let the view use one cell size for every tile; fitCells makes that the tallest
    // hit's size plus the spacing.
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(0);
    // Always there, so the columns do not change when it would come and go.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tiles_ = new ResultTile(model_, *pictures_, *grid_);
    grid_->setItemDelegate(tiles_);
    grid_->setPictureArea([this](const QModelIndex& index, const QRect& cell) {
        const SearchResult& hit = results_->result(index.row());
        return tiles_->geometry(hit, cell.topLeft()).picture;
    });
    grid_->setKeyHandler([this](QKeyEvent* event) { return gridKey(event); });
    // A resize recomputes the columns, the tile width and the cell margins.
    connect(grid_, &ResultsItemView::resized, this, &ResultsGrid::fitGrid);

    for (ResultsItemView* view : {list_, grid_}) {
        content_->addWidget(view);
        connect(view, &ResultsItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
        connect(view, &ResultsItemView::contextMenuAsked, this,
                [this](const QModelIndex& index, const QPoint& at) { showMenu(index.row(), at); });
        connect(view, &ResultsItemView::pictureHovered, this,
                [this, view](const QModelIndex& index, std::optional<int> third) {
                    pictureHovered(*view, index.row(), third);
                });
    }
    content_->addWidget(empty_);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ResultsGrid::selectionMoved);
    connect(bar_, &ResultFilterBar::filterEdited, this, &ResultsGrid::editFilter);
    // Clearing goes through editFilter, so an already empty filter is neither re-applied nor
    // announced.
    connect(empty_, &ResultsEmptyState::clearFiltersClicked, this, [this] { editFilter(ResultFilter{}); });
    // The stack starts on the empty state or a view, chosen the same way as after any later
    // change.
    refreshContent();
}

ResultsGrid::~ResultsGrid() = default;

// True when at least half the hits are non-folder images or videos. With 3 of 6, 6 >= 6 gives a
// grid; with 2 of 5, 4 < 5 gives a list. No hits means the list.
bool ResultsGrid::prefersGrid(const std::vector<SearchResult>& results) {
    if (results.empty()) return false;
    const auto pictures = std::count_if(results.begin(), results.end(), [](const SearchResult& hit) {
        return !hit.file.isDir && (hit.file.kind == FileKind::image || hit.file.kind == FileKind::video);
    });
    return 2 * std::size_t(pictures) >= results.size();
}

bool ResultsGrid::showGrid(const std::optional<std::string>& variable, ResultsLayout stored,
                           const std::vector<SearchResult>& results) {
    // The environment variable wins when it parses. An unreadable value falls back to the stored
    // layout, not to automatic.
    const ResultsLayout layout = variable ? resultsLayoutFromRaw(*variable).value_or(stored) : stored;
    switch (layout) {
    case ResultsLayout::automatic: return prefersGrid(results);
    case ResultsLayout::list: return false;
    case ResultsLayout::grid: return true;
    }
    return false;
}

int ResultsGrid::columns(double width) {
    // Counts how many columns of at least minColumnWidth fit between the margins, with one gap
    // fewer than columns. With margins of 16, a spacing of 12 and a minimum of 200, a width of 660
    // gives trunc(640 / 212) = 3. A NaN, infinite or too narrow width gives 1, and the count is
    // capped at 1000.
    const double fit = std::trunc((width - 2 * gridMargin + columnSpacing) / (minColumnWidth + columnSpacing));
    return std::isfinite(fit) && fit >= 1 ? int(std::min(fit, 1000.0)) : 1;
}

double ResultsGrid::tileWidth(double width) {
    const int count = columns(width);
    // Splits what the margins and gaps leave evenly among the columns, kept between 1 and
    // maxColumnWidth. A wide view can therefore leave spare room, which fitGrid centres.
    const double share = (width - 2 * gridMargin - columnSpacing * (count - 1)) / count;
    return std::clamp(share, 1.0, maxColumnWidth);
}

QString ResultsGrid::subtitleFor(std::size_t count) {
    if (count == 0) return {};
    // The count uses the locale's digit grouping, e.g. "1,234 results". One hit drops the s, and
    // no hits give an empty subtitle.
    return tr("%1 result%2").arg(QLocale().toString(qulonglong(count)), count == 1 ? QString() : QStringLiteral("s"));
}

const std::vector<SearchResult>& ResultsGrid::results() const { return results_->results(); }

bool ResultsGrid::showsGrid() const {
    std::optional<std::string> variable;
    // The variable is read on every call, so it overrides the stored choice for as long as it is
    // set.
    if (qEnvironmentVariableIsSet(layoutVariable)) variable = qgetenv(layoutVariable).toStdString();
    return showGrid(variable, storedLayout(), results());
}

ResultsLayout ResultsGrid::storedLayout() const {
    const QString stored = QSettings().value(QString::fromLatin1(layoutKey)).toString();
    // A missing or unreadable setting means automatic.
    return resultsLayoutFromRaw(stored.toStdString()).value_or(ResultsLayout::automatic);
}

void ResultsGrid::setStoredLayout(ResultsLayout layout) {
    // Stores the layout's raw name in QSettings, then re-applies the layout at once.
    QSettings().setValue(QString::fromLatin1(layoutKey), QString::fromLatin1(rawValue(layout)));
    refreshContent();
}

void ResultsGrid::setResults(const std::vector<SearchResult>& results, const QString& query) {
    // The same search again (a walk saved rows): the user keeps the place scrolled to.
    const bool again = query == query_ && !results_->results().empty();
    // Both offsets are read before anything below replaces the rows or lays the views out again.
    const std::pair<ResultsItemView*, int> scrolled[] = {{list_, list_->verticalScrollBar()->value()},
                                                         {grid_, grid_->verticalScrollBar()->value()}};
    query_ = query;
    std::set<std::int64_t> ids;
    for (const SearchResult& hit : results) ids.insert(hit.id());
    // Cached pictures of hits that left the results are dropped before the model changes.
    pictures_->keepOnly(ids);
    results_->setResults(results);
    // The cell size must fit the new hits before the views lay them out.
    tiles_->fitCells(results, QSizeF(columnSpacing, rowSpacing));
    // Selects the kept file id in its new row, or clears the selection when that file is no longer
    // a hit.
    applySelection();
    // Quick Look must not keep offering hits of the earlier search.
    if (selected_) rebuildCandidates();
    refreshContent();
    if (again) {
        for (const auto& [view, offset] : scrolled) {
            // Lays the new rows out first, so the scroll range is current when the old offset is
            // set back.
            view->doItemsLayout();
            view->verticalScrollBar()->setValue(offset);
        }
    }
    Q_EMIT subtitleChanged(subtitle());
}

void ResultsGrid::setFilter(const ResultFilter& filter) {
    filter_ = filter;
    bar_->setFilter(filter);
    refreshContent();
}

void ResultsGrid::editFilter(const ResultFilter& filter) {
    // An equal filter is ignored, so setting the same one again emits no filterChanged.
    if (filter == filter_) return;
    setFilter(filter);
    Q_EMIT filterChanged(filter_);
}

void ResultsGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The stored layout and variable are read afresh, so the choice is made again each time the
    // area is shown.
    refreshContent();
}

void ResultsGrid::refreshContent() {
    const bool grid = showsGrid();
    listButton_->setChecked(!grid);
    gridButton_->setChecked(grid);
    // Auto is checked on its own, whichever view it picked.
    autoButton_->setChecked(storedLayout() == ResultsLayout::automatic);
    if (results().empty()) {
        // With no hits the empty state shows in either layout, worded by whether filters are set.
        empty_->present(query_, filter_.isActive());
        content_->setCurrentWidget(empty_);
        return;
    }
    // The grid is sized before it is made current, so its first paint already has the right
    // columns.
    if (grid) fitGrid();
    content_->setCurrentWidget(grid ? grid_ : list_);
}

void ResultsGrid::fitGrid() {
    const double width = grid_->cellAreaWidth();
    gridWidth_ = width;
    const int count = columns(width);
    // The tile width is whole pixels, so the tiles and gaps add up exactly. For example, 3 tiles
    // of 200 with gaps of 12 use 624.
    const double tile = std::floor(tileWidth(width));
    const double used = count * tile + (count - 1) * columnSpacing;
    // Narrow tiles are centred in what is left over.
    int left = int(gridMargin + std::max(0.0, std::floor((width - 2 * gridMargin - used) / 2)));
    // The list wraps a cell that reaches its last pixel, so the row gets one to spare.
    const int row = count * int(tile + columnSpacing) + 1;
    // Left is capped so the row plus its spare pixel still fits, and never drops below zero. Right
    // takes the rest, so left, row and right add up to the width wherever there is room.
    left = std::max(0, std::min(left, int(width) - row));
    const int right = std::max(0, int(width) - left - row);
    // Only a top margin is set; the space below and beside each tile comes from the cell size.
    grid_->setCellMargins(QMargins(left, int(gridMargin), right, 0));
    tiles_->setTileWidth(tile);
    // Cells are refit after the tile width is set, since fitCells measures the tiles at that
    // width.
    tiles_->fitCells(results(), QSizeF(columnSpacing, rowSpacing));
    grid_->doItemsLayout();
}

void ResultsGrid::setSelected(std::optional<std::int64_t> fileId) {
    // An unchanged id does nothing, so the Quick Look list is not rebuilt for no change.
    if (fileId == selected_) return;
    selected_ = fileId;
    applySelection();
    rebuildCandidates();
}

void ResultsGrid::selectionMoved() {
    // Ignores the selection changes that applySelection itself makes, which would otherwise feed
    // straight back.
    if (applyingSelection_) return;
    const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
    // A click beside every hit keeps the selection, as the list's own would.
    if (chosen.isEmpty()) return;
    // The first selected index's hit becomes the one selection.
    const std::int64_t id = results_->result(chosen.first().row()).id();
    if (selected_ == id) return;
    selected_ = id;
    rebuildCandidates();
}

void ResultsGrid::applySelection() {
    applyingSelection_ = true;
    QItemSelectionModel& selection = *list_->selectionModel();
    const auto row = selected_ ? results_->rowOf(*selected_) : std::nullopt;
    if (row) {
        // Makes the row both current and the only selection; the shared model carries this to both
        // views.
        selection.setCurrentIndex(results_->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        selection.clear();
    }
    applyingSelection_ = false;
}

// Builds one candidate per hit, in result order. Each gets the file on its mounted drive when
// there is one, else its cached thumbnail when passThumb is 1, else no path.
ResultsGrid::Candidates ResultsGrid::quickLookCandidates() const {
    Candidates candidates;
    const CatalogPaths& paths = model_.catalog().paths();
    for (const SearchResult& hit : results()) {
        const FileRecord& file = hit.file;
        const bool isSelected = selected_ == hit.id();
        std::optional<std::filesystem::path> url;
        // The drive as it is now, not as it was when the search ran.
        const auto& drives = model_.drives();
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == file.driveId; });
        if (drive != drives.end() && drive->isMounted) {
            if (auto onDrive = file.url(*drive)) {
                // With an error code, exists() does not throw; a failed check counts as the file
                // not being there.
                std::error_code error;
                // Only the selected file is looked for on disk.
                if (!isSelected || std::filesystem::exists(*onDrive, error)) url = std::move(onDrive);
            }
        }
        if (!url && file.passThumb == 1) url = paths.thumbURL(file.driveId, file.id);
        candidates.push_back({hit.id(), std::move(url), QString::fromStdString(file.name)});
    }
    return candidates;
}

// Hands the whole list and the selected id to the preview window, so it can step through the hits.
void ResultsGrid::rebuildCandidates() { model_.windows().setPreview(quickLookCandidates(), selected_); }

bool ResultsGrid::spaceKey(QKeyEvent* event) {
    // Space acts only with a selection; otherwise the key goes on to the view.
    if (event->key() != Qt::Key_Space || !selected_) return false;
    model_.windows().togglePreview();
    return true;
}

bool ResultsGrid::gridKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space) return spaceKey(event);
    if (openKey(event)) return true;
    // Keys other than arrows, Space and Return are left to the view.
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) return false;
    if (results().empty()) return false;
    const int count = columns(grid_->cellAreaWidth());
    // Left and Right move one tile; Up and Down move one row of columns at the current width, so
    // with 4 columns Down from hit 5 goes to hit 9.
    const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : key == Qt::Key_Up ? -count : count;
    const auto current = selected_ ? results_->rowOf(*selected_) : std::nullopt;
    // With nothing selected, any arrow selects the first hit.
    int next = 0;
    if (current) {
        // No wrap-around and no clamping: a step off the hits leaves the selection.
        const int moved = *current + step;
        // With 10 hits and 4 columns, Down from hit 8 would reach 12, so hit 8 stays selected.
        next = moved >= 0 && moved < int(results().size()) ? moved : *current;
    }
    // Making the tile current scrolls the view at once; the ease starts from where it was.
    const int from = grid_->verticalScrollBar()->value();
    setSelected(results_->result(next).id());
    easeInto(next, from);
    return true;
}

bool ResultsGrid::openKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    const auto row = selected_ ? results_->rowOf(*selected_) : std::nullopt;
    if (!row) return false;
    openRow(*row);
    return true;
}

bool ResultsGrid::enterResults() {
    if (results().empty()) return false;
    // Falls back to the first hit when nothing is selected or the selected file is no longer a
    // hit.
    if (!selected_ || !results_->rowOf(*selected_)) setSelected(results().front().id());
    ResultsItemView* view = showsGrid() ? grid_ : list_;
    // Scrolls only as far as needed to show the selected hit in whichever layout is showing.
    if (const auto row = results_->rowOf(*selected_)) view->scrollTo(results_->index(*row), QAbstractItemView::EnsureVisible);
    view->setFocus(Qt::TabFocusReason);
    return true;
}

void ResultsGrid::easeInto(int row, int from) {
    // The least scrolling that shows the tile, reached over a short ease-out rather than in one jump.
    QScrollBar* bar = grid_->verticalScrollBar();
    // Stops any ease still running, so quick repeated presses do not fight over the scroll bar.
    keyScroll_->stop();
    bar->setValue(from);
    // scrollTo is used only to find the target: it jumps there, the value is read, and the bar is
    // put back before the animation starts.
    grid_->scrollTo(results_->index(row), QAbstractItemView::EnsureVisible);
    const int to = bar->value();
    // The tile is already in view, so there is nothing to animate.
    if (to == from) return;
    bar->setValue(from);
    keyScroll_->setStartValue(from);
    keyScroll_->setEndValue(to);
    keyScroll_->start();
}

void ResultsGrid::openRow(int row) {
    // Rows outside the results are ignored, as for the menu and hover below.
    if (row < 0 || row >= int(results().size())) return;
    model_.open(results_->result(row), false);
}

void ResultsGrid::showMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= int(results().size())) return;
    QMenu menu(this);
    ResultContextMenu::fill(menu, model_, results_->result(row));
    // No menu appears when it holds no actions for this hit.
    if (!menu.isEmpty()) menu.exec(globalPos);
}

void ResultsGrid::pictureHovered(ResultsItemView& view, int row, std::optional<int> third) {
    if (row < 0 || row >= int(results().size())) return;
    const SearchResult& hit = results_->result(row);
    // A position along the picture counts only for video files; for any other hit that hover is
    // ignored.
    if (third && (hit.file.kind != FileKind::video || hit.file.isDir)) return;
    const bool inGrid = &view == grid_;
    // Without a position no frames are fetched. The grid takes frames from its tile and the list
    // from the model.
    const auto frames = !third ? std::vector<std::filesystem::path>{}
                        : inGrid ? tiles_->frames(hit)
                                 : model_.frames(hit.file);
    // The grid asks its tile for the side. The list scales its fixed picture side by the screen's
    // pixel ratio, so a side of 40 at 1.5 gives 60.
    const int side = inGrid ? tiles_->pictureSide() : int(std::ceil(ResultRow::pictureSide * view.devicePixelRatioF()));
    // Repaints only when hover reports a change.
    if (pictures_->hover(hit.id(), third, frames, side)) view.update(results_->index(row));
}

} // namespace pebblenook::app

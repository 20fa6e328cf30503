/*
 * Builds a drive's page around one DrivePageModel: the header and health strip on top, then a
 * splitter holding the folder tree and a stack that shows the grid, the table or an empty,
 * unreadable or loading placeholder. The model owns the folder, the rows and the selection; the
 * page copies its rows into two FolderContentsModels, one per layout, and mirrors its selection
 * into both views. Selections made in either view go back to the model, while `following_` keeps
 * the page's own mirroring from being taken for a user's choice. Each selection also hands the
 * preview window the folder's files.
 */
#include "Pebblenook/LibraryView/DrivePage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/DriveHeader.hpp"
#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"
#include "Pebblenook/LibraryView/EntryMenu.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/LibraryView/FolderGrid.hpp"
#include "Pebblenook/LibraryView/FolderTable.hpp"
#include "Pebblenook/LibraryView/FolderTree.hpp"
#include "Pebblenook/LibraryView/FolderTreeModel.hpp"
#include "Pebblenook/LibraryView/PathBar.hpp"
#include "Pebblenook/LibraryView/PreviewCandidates.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SelectsViews/HealthStrip.hpp"

#include <QFrame>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Space above the placeholder symbol and above the spinner, so both sit near the top of the
// contents area rather than in its middle.
constexpr int emptyTopSpace = 60;
constexpr int spinnerTopSpace = 80;
// Caps the width of a placeholder's detail line, so the unread folder's help text wraps into a
// narrow column.
constexpr int unreadDetailWidth = 360;

QFrame* divider(Qt::Orientation orientation = Qt::Horizontal) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // A hairline of the palette's own, not a rule in the text's black.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The symbol, the title and, when given, a line under it; the title's object name is `name`.
QWidget* folderPlaceholder(const QIcon& icon, const QString& text, const QString& name, const QString& detail = {}) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, emptyTopSpace, 0, 0);
    auto* symbol = new QLabel;
    symbol->setPixmap(icon.pixmap(48, 48));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* title = new QLabel(text);
    title->setObjectName(name);
    title->setAlignment(Qt::AlignHCenter);
    QFont font = title->font();
    // The title is 1.3 times the label's default size and bold; a 10-point default becomes 13
    // points.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(symbol);
    column->addWidget(title);
    if (!detail.isEmpty()) {
        auto* line = new QLabel(detail);
        // The detail line's object name is the title's with "Detail" appended, e.g.
        // "unreadFolderTitleDetail".
        line->setObjectName(name + QStringLiteral("Detail"));
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        line->setMaximumWidth(unreadDetailWidth);
        ViewStyle::makeSecondary(*line);
        column->addWidget(line, 0, Qt::AlignHCenter);
    }
    // The stretch below keeps the placeholder at the top instead of centring it vertically.
    column->addStretch(1);
    return page;
}

QWidget* loadingSpinner() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, spinnerTopSpace, 0, 0);
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 makes QProgressBar show a busy indicator rather than a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

// The page model is made first and reads from the catalogue, since every view below is built on
// it; both row models start empty and are filled when the model reports items.
DrivePage::DrivePage(AppModel& model, const Drive& drive, QWidget* parent)
    : QWidget(parent), model_(model), state_(new DrivePageModel(model, drive, DrivePageModel::Reads::fromCatalog(), this)),
      gridRows_(new FolderContentsModel(this)), tableRows_(new FolderContentsModel(this)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = new DriveHeader(model_, *state_);
    page->addWidget(header_);

    health_ = new HealthStrip(model_, drive);
    health_->setContentsMargins(16, 0, 16, 12);
    page->addWidget(health_);
    page->addWidget(divider());

    split_ = new QSplitter(Qt::Horizontal);
    // Neither side can be dragged to nothing, and the tree stays within its minimum and maximum
    // widths.
    split_->setChildrenCollapsible(false);
    tree_ = new FolderTree(model_, drive);
    tree_->setMinimumWidth(treeMinimumWidth);
    tree_->setMaximumWidth(treeMaximumWidth);
    split_->addWidget(tree_);
    split_->addWidget(makeContentsColumn());
    // When the page is resized the contents column takes the change and the tree keeps its width.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({treeIdealWidth, 10000});
    page->addWidget(split_, 1);

    // Whole new rows and appended rows take separate paths: itemsArrived replaces what the row
    // models hold, itemsGrew only adds to it.
    connect(state_, &DrivePageModel::itemsChanged, this, &DrivePage::itemsArrived);
    connect(state_, &DrivePageModel::itemsGrew, this, &DrivePage::itemsGrew);
    // Both row models get the same media lines, since each layout shows the same entries.
    connect(state_, &DrivePageModel::mediaLinesChanged, this, [this] {
        gridRows_->setMediaLines(state_->mediaLines());
        tableRows_->setMediaLines(state_->mediaLines());
    });
    connect(state_, &DrivePageModel::selectedFileChanged, this, [this] {
        showSelection();
        // Both layouts preview along with every selection (a click, the arrow keys, the
        // one after a load), so Space shows what is selected.
        if (state_->selectedFile()) handOverCandidates(*state_->selectedFile());
    });
    // The tree follows folder changes from any source (history, the path bar, opening a folder),
    // and the window's subtitle follows too.
    connect(state_, &DrivePageModel::folderChanged, this, [this] {
        tree_->setSelection(state_->folder());
        Q_EMIT subtitleChanged(subtitle());
    });
    // Choosing in the tree goes through the model, which records history and reloads; the tree's
    // mark is then set again from folderChanged above.
    connect(tree_, &FolderTree::folderChosen, state_, &DrivePageModel::setFolder);
    // A drive being read gains folders as its walk saves: the tree shows them as they come.
    connect(&model_, &AppModel::progressChanged, this, [this] {
        const auto& all = model_.progress();
        // This drive's progress entry, or none; the tree is refreshed only when it differs from
        // the one last seen, so progress of other drives costs nothing here.
        const auto found = all.find(driveId());
        const auto progress = found == all.end() ? std::nullopt : std::optional(found->second);
        if (progress == walkSeen_) return;
        walkSeen_ = progress;
        tree_->folders().refresh();
    });

    // History keys; they work in both layouts, and wherever the window's keyboard is
    // (the sidebar, the search field) while the page is shown.
    const auto shortcut = [this](QKeySequence keys, void (DrivePage::*action)()) {
        // Owned by the page, so each shortcut goes away with it.
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), &DrivePage::goBack);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), &DrivePage::goForward);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), &DrivePage::goUp);
    // Ctrl+Down opens the selected entry: a folder is entered, a file is opened through the
    // application model.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), &DrivePage::openSelected);
    // Each view is told the drive's new record; when the id changes the model also reloads, and
    // the new rows come through itemsChanged.
    connect(state_, &DrivePageModel::driveChanged, this, [this] {
        const Drive& current = state_->drive();
        tree_->setDrive(current);
        grid_->setDrive(current);
        table_->setDrive(current);
        health_->setDrive(current);
    });
    // The path bar shows the layout in force, the tree marks the model's folder, and the stack
    // shows whatever contentsState gives for the still empty rows.
    pathBar_->showLayout(showList());
    tree_->setSelection(state_->folder());
    showContentsState();
}

DrivePage::~DrivePage() = default;

std::int64_t DrivePage::driveId() const noexcept { return state_->drive().id; }

void DrivePage::setDrive(const Drive& drive) { state_->setDrive(drive); }

// Called from the constructor: it creates the path bar, both views, the placeholders and the
// stack, and stores them in the page's members, which the constructor uses once it returns.
QWidget* DrivePage::makeContentsColumn() {
    auto* column = new QWidget;
    column->setMinimumWidth(contentsMinimumWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pathBar_ = new PathBar(*state_);
    layout->addWidget(pathBar_);
    layout->addWidget(divider());
    // The picked layout is stored, then shown through the same path as a layout change from
    // outside.
    connect(pathBar_, &PathBar::layoutPicked, this, [this](const QString& layout) {
        DrivePageLayout::store(layout);
        layoutChanged();
    });

    grid_ = new FolderGrid(model_, *gridRows_);
    table_ = new FolderTable(model_, *tableRows_);
    grid_->setDrive(state_->drive());
    table_->setDrive(state_->drive());
    // Space in either view toggles the preview; the handler returns false when nothing is
    // selected.
    grid_->setSpaceHandler([this] { return toggleQuickLook(); });
    table_->setSpaceHandler([this] { return toggleQuickLook(); });
    const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
    emptyPage_ = folderPlaceholder(folder, QStringLiteral("Empty folder"), QStringLiteral("emptyFolderTitle"));
    // Falls back to the plain folder icon when the theme has no unreadable emblem.
    unreadPage_ = folderPlaceholder(QIcon::fromTheme(QStringLiteral("emblem-unreadable"), folder),
                                    QString::fromUtf8(DrivePageTexts::unreadFolder), QStringLiteral("unreadFolderTitle"),
                                    QString::fromUtf8(DrivePageTexts::unreadFolderHelp));
    loadingPage_ = loadingSpinner();

    // The order of pages does not matter: showContentsState picks them by widget, not by index.
    contents_ = new QStackedWidget;
    contents_->addWidget(grid_);
    contents_->addWidget(table_);
    contents_->addWidget(emptyPage_);
    contents_->addWidget(unreadPage_);
    contents_->addWidget(loadingPage_);
    layout->addWidget(contents_, 1);

    // The selection, not the current item: a view taking the keyboard makes its first
    // entry current without the user choosing it.
    for (auto [view, rows] : {std::pair<QAbstractItemView*, FolderContentsModel*>{grid_, gridRows_},
                              std::pair<QAbstractItemView*, FolderContentsModel*>{table_, tableRows_}}) {
        // Copied by name: clang 14 cannot capture a structured binding.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view = view, rows = rows] {
            // Only the row of the first selected index is used; an empty selection clears the
            // model's.
            const QModelIndexList chosen = view->selectionModel()->selectedIndexes();
            viewSelected(chosen.isEmpty() ? std::nullopt : std::optional(chosen.front().row()), *rows);
        });
    }
    // A click in the grid sets the selection and hands over the preview itself, so clicking the
    // already selected entry, which changes no selection, still updates the preview.
    connect(grid_, &FolderGrid::entryClicked, this, [this](int row) {
        const std::int64_t id = gridRows_->record(row).id;
        state_->setSelectedFile(id);
        handOverCandidates(id);
    });
    // openRow ignores rows outside the model, negative ones included.
    connect(grid_, &FolderGrid::entryDoubleClicked, this, [this](int row) { openRow(*gridRows_, row); });
    connect(table_, &FolderTable::entryDoubleClicked, this, [this](int row) { openRow(*tableRows_, row); });
    // The last argument tells the menu which layout it is for: false for the grid, true for the
    // table.
    connect(grid_, &FolderGrid::menuRequested, this,
            [this](int row, const QPoint& at) { menuFor(*gridRows_, row, at, false); });
    connect(table_, &FolderTable::menuRequested, this,
            [this](int row, const QPoint& at) { menuFor(*tableRows_, row, at, true); });
    return column;
}

bool DrivePage::showList() { return DrivePageLayout::showList(); }

void DrivePage::goBack() { state_->goBack(); }
void DrivePage::goForward() { state_->goForward(); }
void DrivePage::goUp() { state_->goUp(); }
void DrivePage::openSelected() { state_->openSelected(); }

void DrivePage::layoutChanged() {
    // With the layout overridden by the environment the picker follows the override.
    pathBar_->showLayout(showList());
    showContentsState();
    showSelection();
}

DrivePage::ContentsState DrivePage::contentsState() const {
    // Rows win over every other state, so a refresh that still holds rows keeps them on screen;
    // with no rows a running load shows the spinner, and only a finished empty load chooses
    // between empty and unread.
    if (!state_->items()->empty()) return showList() ? ContentsState::list : ContentsState::grid;
    if (state_->loading()) return ContentsState::loading;
    return state_->folderUnread() ? ContentsState::unread : ContentsState::empty;
}

// The root folder is the empty string, so it shows as "/"; "Photos/2020" shows as "/Photos/2020".
QString DrivePage::subtitle() const { return QLatin1Char('/') + QString::fromStdString(state_->folder()); }

void DrivePage::itemsArrived() {
    // The same folder read again (a walk's end, previews made) keeps the rows the views had out.
    const bool refreshing = !state_->loading() && shownFolder_ == state_->folder();
    // Set while the row models change, so selection changes they cause are not sent back to the
    // model as the user's.
    following_ = true;
    gridRows_->setItems(state_->items(), refreshing);
    tableRows_->setItems(state_->items(), refreshing);
    following_ = false;
    // Another folder starts at its top; the same folder read again keeps its place.
    if (!state_->loading() && shownFolder_ != state_->folder()) {
        shownFolder_ = state_->folder();
        grid_->scrollToTop();
        table_->scrollToTop();
    }
    showContentsState();
    // A refresh reselects without scrolling, so the place the user scrolled to is kept.
    showSelection(!refreshing);
}

void DrivePage::itemsGrew() {
    following_ = true;
    gridRows_->appendItems(state_->items());
    tableRows_->appendItems(state_->items());
    following_ = false;
    // A sort order may have moved the selected entry past the rows a view has out.
    const bool lost = !grid_->selectionModel()->currentIndex().isValid() ||
                      !table_->selectionModel()->currentIndex().isValid();
    // Only then is the selection applied again, with scrolling, so the entry is found among the
    // new rows.
    if (state_->selectedFile() && lost) showSelection();
}

void DrivePage::showContentsState() {
    switch (contentsState()) {
    case ContentsState::grid: contents_->setCurrentWidget(grid_); break;
    case ContentsState::list: contents_->setCurrentWidget(table_); break;
    case ContentsState::empty: contents_->setCurrentWidget(emptyPage_); break;
    case ContentsState::unread: contents_->setCurrentWidget(unreadPage_); break;
    case ContentsState::loading: contents_->setCurrentWidget(loadingPage_); break;
    }
}

// Makes the model's selected entry current and selected in both views, or clears a view whose rows
// lack it; following_ stays set throughout, so the selection signals this raises are ignored.
void DrivePage::showSelection(bool scrolling) {
    following_ = true;
    const auto selected = state_->selectedFile();
    for (auto [view, rows] : {std::pair<QAbstractItemView*, FolderContentsModel*>{grid_, gridRows_},
                              std::pair<QAbstractItemView*, FolderContentsModel*>{table_, tableRows_}}) {
        const auto row = selected ? rows->rowOf(*selected) : std::nullopt;
        if (!row) {
            view->selectionModel()->clear();
            continue;
        }
        const QModelIndex index = rows->index(*row, 0);
        // Without scrolling, a view that already has the entry current and selected is left alone,
        // so no selection signal fires.
        if (!scrolling && view->selectionModel()->currentIndex() == index && view->selectionModel()->isRowSelected(*row)) {
            continue;
        }
        // A view scrolls to its new current entry by itself unless told not to.
        const bool autoScroll = view->hasAutoScroll();
        // Auto-scroll is switched off for the setCurrentIndex call when not scrolling and restored
        // right after, leaving the view's own setting as it was.
        view->setAutoScroll(scrolling && autoScroll);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->setAutoScroll(autoScroll);
        // Scrolling is also asked for directly, since the view's own auto-scroll may be off.
        if (scrolling) view->scrollTo(index);
    }
    following_ = false;
}

void DrivePage::viewSelected(std::optional<int> row, const FolderContentsModel& rows) {
    // Changes the page made itself are dropped; a change by the user sets or clears the model's
    // selection by the record's id.
    if (following_) return;
    state_->setSelectedFile(row ? std::optional(rows.record(*row).id) : std::nullopt);
}

void DrivePage::openRow(const FolderContentsModel& rows, int row) {
    // Rows outside the model, negative or past its last entry, are ignored.
    if (row < 0 || std::size_t(row) >= rows.entryCount()) return;
    const FileRecord entry = rows.record(row);
    state_->openEntry(entry);
}

void DrivePage::menuFor(const FolderContentsModel& rows, int row, const QPoint& at, bool table) {
    if (row < 0 || std::size_t(row) >= rows.entryCount()) return;
    const FileRecord entry = rows.record(row);
    // The menu's callback enters a folder through the model; when no menu is made, nothing is
    // shown.
    auto menu = EntryMenu::make(model_, entry, state_->drive(), table ? EntryMenu::Layout::table : EntryMenu::Layout::grid,
                                [this](const FileRecord& folder) { state_->setFolder(folder.path); });
    if (menu) menu->exec(at);
}

bool DrivePage::toggleQuickLook() {
    if (!state_->selectedFile()) return false;
    model_.windows().togglePreview();
    return true;
}

void DrivePage::handOverCandidates(std::int64_t selected) {
    // The candidates come from the model's whole row list, not a view's, together with all drives
    // and the catalogue's paths.
    model_.windows().setPreview(
        PreviewCandidates::of(*state_->items(), model_.drives(), model_.catalog().paths(), selected), selected);
}

void DrivePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show the program causes, not one from the window system, makes the model reload or
    // take a pending folder.
    if (!event->spontaneous()) state_->appear();
}

} // namespace pebblenook::app

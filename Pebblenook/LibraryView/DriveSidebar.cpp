/*
 * Builds the sidebar as a scrolling column (drive list, add button, tool buttons, empty hint) with
 * a settings button pinned below the scroll area. Each drive shows as a DriveRow index widget laid
 * over a RowBackground delegate, which paints only the selection and hover panel. The list model's
 * reset rebuilds the row widgets and its dataChanged refreshes them in place. Selection passes
 * both ways through AppModel, and following_ stops the echo while the list is made to follow the
 * model.
 */
#include "Pebblenook/LibraryView/DriveSidebar.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/DriveListModel.hpp"
#include "Pebblenook/LibraryView/DrivePauseToggle.hpp"
#include "Pebblenook/LibraryView/DriveRow.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/LibraryView/SidebarTexts.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Draws only the selection and hover background: the row widget on top draws the rest.
class RowBackground : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Shared by sizeHint and rebuildRows, which sizes the list to exactly its rows.
    static constexpr int rowHeight = 40;

    // Fills a copy of the option from the index, then clears text and icon so the style paints
    // only the item panel. When the option carries no widget, nothing is drawn.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : nullptr;
        if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, rowHeight}; }
};

QLabel* sectionHeader(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    QFont font = ViewStyle::captionFont(parent->font());
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(8, 8, 8, 2);
    return label;
}

constexpr const char* plainStyle = "QPushButton { text-align: left; padding: 2px 8px; }";

// Flat, left-aligned button with a pointing hand; its sheet is the base that secondaryButtonText
// and refreshTools build on.
QPushButton* plainButton(const QString& text, const QIcon& icon, QWidget* parent) {
    auto* button = new QPushButton(icon, text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromLatin1(plainStyle));
    return button;
}

// A button with a style sheet ignores the palette: its lesser text colour goes into
// the sheet, made again from each new palette.
void secondaryButtonText(QPushButton& button, const QString& style) {
    // Rebuilds the sheet from the given palette and writes it only when its text differs from the
    // one already set.
    ViewStyle::whenPaletteChanges(button, [style](QWidget& widget, const QPalette& palette) {
        const QString sheet =
            style + QStringLiteral(" QPushButton { color: %1; }").arg(ViewStyle::secondaryColor(palette).name(QColor::HexArgb));
        if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
    });
}

} // namespace

// Lays out the widgets and wires the signals, then calls rebuildRows and refreshTools once so the
// first view matches the model before any signal arrives.
DriveSidebar::DriveSidebar(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new DriveListModel(model, this)), list_(new QListView),
      add_(nullptr), emptyHint_(nullptr), settings_(nullptr) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    column->addWidget(sectionHeader(SidebarTexts::drivesHeader, content));
    list_->setParent(content);
    list_->setModel(rows_);
    list_->setItemDelegate(new RowBackground(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // No scroll bars: rebuildRows fixes the list's height to all its rows, and the outer scroll
    // area does the scrolling.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_);

    add_ = plainButton(QString::fromUtf8(SidebarTexts::addFolderOrDisk), QIcon::fromTheme(QStringLiteral("list-add")), content);
    secondaryButtonText(*add_, QString::fromLatin1(plainStyle));
    column->addWidget(add_);

    column->addWidget(sectionHeader(SidebarTexts::toolsHeader, content));
    // Rows are made in enum order, because makeToolRow indexes both looks and tools_ by the enum
    // value.
    for (const Tool tool : {Tool::duplicates, Tool::people, Tool::selects}) makeToolRow(tool, *column);

    emptyHint_ = new QLabel(QString::fromLatin1(SidebarTexts::noDrives), content);
    emptyHint_->setFont(ViewStyle::captionFont(font()));
    emptyHint_->setContentsMargins(8, 6, 8, 6);
    emptyHint_->setWordWrap(true);
    ViewStyle::makeSecondary(*emptyHint_);
    column->addWidget(emptyHint_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The settings bar stays at the bottom edge whatever the list's length.
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    settings_ = plainButton(QString::fromLatin1(SidebarTexts::settings), QIcon::fromTheme(QStringLiteral("preferences-system")), this);
    settings_->setToolTip(QString::fromLatin1(SidebarTexts::settingsHelp));
    secondaryButtonText(*settings_, QStringLiteral("QPushButton { text-align: left; padding: 12px 14px; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    outer->addWidget(divider);
    outer->addWidget(settings_);

    connect(add_, &QPushButton::clicked, this, &DriveSidebar::addFolderOrDiskRequested);
    connect(settings_, &QPushButton::clicked, this, &DriveSidebar::settingsRequested);
    connect(list_, &QListView::customContextMenuRequested, this, &DriveSidebar::showMenu);
    // A change of current row made by the user becomes the model's selected drive. The change is
    // ignored while showSelection holds following_, and when the current index is invalid.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (following_ || !current.isValid()) return;
        model_.setSelectedDriveId(current.data(DriveListModel::driveIdRole).toLongLong());
    });
    // Delete acts only while focus is in the list or its children, and asks the model to confirm
    // removing the selected drive.
    auto* remove = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, &model_, &AppModel::confirmRemoveSelected);

    // After the view's own reset handling, which drops the old row widgets.
    connect(rows_, &QAbstractItemModel::modelReset, this, &DriveSidebar::rebuildRows);
    // Every row widget is refreshed, whatever range changed, and no widget is rebuilt.
    connect(rows_, &QAbstractItemModel::dataChanged, this, &DriveSidebar::refreshRows);
    connect(&model_, &AppModel::selectedDriveIdChanged, this, &DriveSidebar::showSelection);
    // Each of these changes what a tool row shows.
    for (const auto signal : {&AppModel::showDuplicatesChanged, &AppModel::showPeopleChanged,
                              &AppModel::namedPeopleChanged, &AppModel::selectsChanged}) {
        connect(&model_, signal, this, &DriveSidebar::refreshTools);
    }
    rebuildRows();
    refreshTools();
}

DriveSidebar::~DriveSidebar() = default;

// Builds one tool button with a count label laid inside it at the right edge. looks must stay in
// the enum's order, since it is indexed by int(tool).
void DriveSidebar::makeToolRow(Tool tool, QLayout& into) {
    struct Look {
        const char* title;
        const char* icon;
        const char* help;
    };
    static constexpr Look looks[] = {
        {SidebarTexts::duplicates, "edit-copy", SidebarTexts::duplicatesHelp},
        {SidebarTexts::people, "system-users", SidebarTexts::peopleHelp},
        {SidebarTexts::selects, "video-x-generic", SidebarTexts::selectsHelp},
    };
    const Look& look = looks[int(tool)];
    ToolRow& row = tools_[std::size_t(tool)];
    row.button = plainButton(QString::fromLatin1(look.title), QIcon::fromTheme(QString::fromLatin1(look.icon)),
                             list_->parentWidget());
    row.button->setToolTip(QString::fromLatin1(look.help));
    auto* inside = new QHBoxLayout(row.button);
    inside->setContentsMargins(8, 2, 8, 2);
    inside->addStretch(1);
    row.count = new QLabel(row.button);
    row.count->setFont(ViewStyle::caption2Font(font()));
    // Clicks on the count fall through to the button beneath it.
    row.count->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(row.count);
    into.addWidget(row.button);

    switch (tool) {
    case Tool::duplicates:
        connect(row.button, &QPushButton::clicked, &model_, &AppModel::openDuplicates);
        break;
    case Tool::people:
        connect(row.button, &QPushButton::clicked, &model_, &AppModel::openPeople);
        break;
    case Tool::selects:
        // Selects is handed to the window through a signal; the other two tools open pages on the
        // model.
        connect(row.button, &QPushButton::clicked, this, &DriveSidebar::selectsRequested);
        break;
    }
}

// Recomputes each tool's highlight, sheet and count from the model. A count of zero gives empty
// text and a hidden label; for example, three named people show "3" on People. Duplicates never
// shows a count and Selects is never highlighted, because their slots in flags and counts are
// fixed. The highlight tint is the palette's Highlight colour at 0.15 alpha, read on every call.
void DriveSidebar::refreshTools() {
    const auto countText = [](std::size_t count) { return count == 0 ? QString() : QString::number(count); };
    const QColor accent = palette().color(QPalette::Highlight);
    const QString lit = QStringLiteral("QPushButton { text-align: left; padding: 2px 8px; border-radius: 6px; "
                                       "background: rgba(%1, %2, %3, 0.15); }")
                            .arg(accent.red())
                            .arg(accent.green())
                            .arg(accent.blue());
    const QString plain = QStringLiteral("QPushButton { text-align: left; padding: 2px 8px; }");
    const std::array<bool, 3> flags{model_.showDuplicates(), model_.showPeople(), false};
    const std::array<QString, 3> counts{QString(), countText(model_.namedPeople().size()),
                                        countText(model_.selects().size())};
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        tools_[i].highlighted = flags[i];
        tools_[i].button->setStyleSheet(flags[i] ? lit : plain);
        tools_[i].count->setText(counts[i]);
        tools_[i].count->setVisible(!counts[i].isEmpty());
    }
}

void DriveSidebar::rebuildRows() {
    // The view has already dropped the old widgets on reset, so each row gets a new DriveRow bound
    // to its index.
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const QModelIndex index = rows_->index(row);
        list_->setIndexWidget(index, new DriveRow(model_, index));
    }
    // Fits the list to all its rows: for example, 3 drives at 40 px with no frame give a height of
    // 120 px.
    list_->setFixedHeight(rows_->rowCount() * RowBackground::rowHeight + 2 * list_->frameWidth());
    // The hint shows only when there are no drives. The selection is then reapplied so the new
    // rows' work marks know which row is selected.
    emptyHint_->setVisible(rows_->rowCount() == 0);
    showSelection();
}

void DriveSidebar::refreshRows() {
    for (int row = 0; row < rows_->rowCount(); ++row) {
        if (DriveRow* widget = rowWidget(row)) widget->refresh();
    }
}

// Null when the row has no index widget or that widget is not a DriveRow.
DriveRow* DriveSidebar::rowWidget(int row) const {
    return qobject_cast<DriveRow*>(list_->indexWidget(rows_->index(row)));
}

// Mirrors the model's selected drive into the list. Its row becomes current and selected; when no
// drive is selected or its id has no row, the selection is cleared. following_ is held for the
// whole call so the currentChanged handler does not write back to the model. Only the selected
// row's work mark is marked as on the selection, since row == each is false when row is empty.
void DriveSidebar::showSelection() {
    following_ = true;
    const auto selected = model_.selectedDriveId();
    const auto row = selected ? rows_->rowOf(*selected) : std::nullopt;
    if (row) {
        list_->selectionModel()->setCurrentIndex(rows_->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        list_->selectionModel()->clear();
    }
    for (int each = 0; each < rows_->rowCount(); ++each) {
        if (DriveRow* widget = rowWidget(each)) widget->workMark().setOnSelection(row == each);
    }
    following_ = false;
}

// Each action captures a copy of drive, so it acts on the drive as it was when the menu was built.
// Rescan is disabled for an unmounted drive, the pause item reads Resume when the drive is paused,
// and Remove only asks the model for confirmation.
std::unique_ptr<QMenu> DriveSidebar::menuFor(const Drive& drive) {
    auto menu = std::make_unique<QMenu>();
    QAction* rescan = menu->addAction(QString::fromLatin1(SidebarTexts::rescan));
    rescan->setEnabled(drive.isMounted);
    connect(rescan, &QAction::triggered, &model_, [this, drive] { model_.rescan(drive); });
    QAction* pause = menu->addAction(QString::fromLatin1(drive.paused ? SidebarTexts::resume : SidebarTexts::pause));
    connect(pause, &QAction::triggered, this, [this, drive] { togglePause(drive); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QIcon::fromTheme(QStringLiteral("user-trash")),
                                      QString::fromUtf8(SidebarTexts::remove));
    connect(remove, &QAction::triggered, &model_, [this, drive] { model_.setConfirmRemove(drive); });
    return menu;
}

void DriveSidebar::togglePause(const Drive& drive) {
    DrivePauseToggle::toggle(drive, model_.catalog(), *model_.manager().scheduler(), [this] { model_.refreshDrives(); });
}

void DriveSidebar::showMenu(const QPoint& position) {
    // The position is in viewport coordinates. A click below the last row gives an invalid index
    // and no menu.
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) return;
    auto menu = menuFor(rows_->drive(index.row()));
    // exec blocks until the menu closes, and the unique_ptr then deletes it.
    menu->exec(list_->viewport()->mapToGlobal(position));
}

QPushButton& DriveSidebar::toolButton(Tool tool) const { return *tools_[std::size_t(tool)].button; }

// Empty while the label is hidden, which refreshTools does for a zero count.
QString DriveSidebar::toolCount(Tool tool) const {
    const QLabel* count = tools_[std::size_t(tool)].count;
    return count->isHidden() ? QString() : count->text();
}

bool DriveSidebar::toolHighlighted(Tool tool) const { return tools_[std::size_t(tool)].highlighted; }

} // namespace pebblenook::app

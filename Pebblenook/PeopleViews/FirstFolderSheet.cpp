/*
 * Lets the user choose a catalogued drive and walk down its folders, then hands the chosen drive
 * id and folder path to the Choose callback. The location lives in driveId_ and path_:
 * chooseDrive, enter and back change it and call load. load reads the folder list off the main
 * thread and passes it to receive, which keeps it only if the location has not moved since.
 * refresh redraws every label, the folder area and the buttons from that state; it runs after each
 * change, after a resize and when the model's drive list changes. The first show picks the
 * starting drive and starts the first read.
 */
#include "Pebblenook/PeopleViews/FirstFolderSheet.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

namespace {

using Style = PeopleStyle::TextStyle;

// Placed between the drive name and each folder name in the breadcrumb.
const QString kSeparator = QStringLiteral("  \u203a  ");

// Follows the palette: a sheet built while the desktop is light stays readable once it is dark.
void secondary(QLabel* label, const QWidget*) {
    ViewStyle::follow(*label, QPalette::WindowText, [](const QPalette& palette) { return PeopleStyle::secondary(palette); });
}

// A folder row: the folder, its name and the way in.
QWidget* folderRow(const QString& name, QWidget* parent) {
    auto* row = new QWidget(parent);
    // Clicks pass through the row to the list item under it, so QListWidget::itemClicked still
    // fires and enter gets the folder name.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 3, 6, 3);
    auto* icon = new QLabel(row);
    icon->setPixmap(row->style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(name, row), 1);
    auto* chevron = new QLabel(QStringLiteral("\u203a"), row);
    ViewStyle::follow(*chevron, QPalette::WindowText, [](const QPalette& palette) { return PeopleStyle::tertiary(palette); });
    layout->addWidget(chevron);
    return row;
}

} // namespace

FirstFolderSheet::FirstFolderSheet(AppModel& model, std::optional<std::int64_t> startDrive, Choose choose,
                                   QWidget* parent)
    : QDialog(parent), model_(model), startDrive_(startDrive), choose_(std::move(choose)) {
    setWindowModality(Qt::WindowModal);
    // Square: side (520) for both width and height.
    setFixedSize(side, side);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Where are the photos?"), this);
    title->setFont(PeopleStyle::font(font(), Style::Title2, QFont::DemiBold));
    column->addWidget(title);
    auto* explanation = new QLabel(QStringLiteral("Pick the folder with your family photos or clips. Pebblenook looks "
                                                  "there before the rest of the drive."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setFont(PeopleStyle::font(font(), Style::Callout));
    secondary(explanation, this);
    column->addWidget(explanation);

    auto* driveRow = new QHBoxLayout;
    driveRow->setSpacing(6);
    driveRow->addWidget(new QLabel(QStringLiteral("Drive:"), this));
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("drivePicker"));
    picker_->setAccessibleName(QStringLiteral("Drive"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only for the user's choice, not for the setCurrentIndex in refreshPicker, so
    // rebuilding the picker does not reload.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { chooseDrive(picker_->itemData(index).toLongLong()); });
    driveRow->addWidget(picker_);
    driveRow->addStretch();
    column->addLayout(driveRow);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    back_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"), this);
    back_->setObjectName(QStringLiteral("back"));
    // Return goes to the default Look button rather than to Back.
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, &FirstFolderSheet::back);
    pathRow->addWidget(back_);
    crumb_ = new QLabel(this);
    crumb_->setObjectName(QStringLiteral("breadcrumb"));
    crumb_->setFont(PeopleStyle::font(font(), Style::Callout, QFont::Medium));
    // Ignored width keeps a long breadcrumb from widening the fixed-size sheet; refresh elides the
    // text to whatever width the label gets.
    crumb_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(crumb_, 1);
    column->addLayout(pathRow);

    auto* area = new QWidget(this);
    area->setMinimumHeight(280);
    // Three pages: a spinner while the first listing is read, a text when there are no folders,
    // and the list; refresh picks one.
    area_ = new QStackedLayout(area);
    spinner_ = new QWidget(area);
    auto* spinnerLayout = new QVBoxLayout(spinner_);
    auto* busy = new QProgressBar(spinner_);
    // A 0 to 0 range makes the bar indeterminate, a busy indicator with no progress.
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    spinnerLayout->addWidget(busy, 0, Qt::AlignCenter);
    area_->addWidget(spinner_);
    empty_ = new QLabel(area);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    secondary(empty_, this);
    area_->addWidget(empty_);
    list_ = new QListWidget(area);
    list_->setObjectName(QStringLiteral("folders"));
    list_->setAlternatingRowColors(false);
    // The item's UserRole data is the bare folder name that receive stored.
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { enter(item->data(Qt::UserRole).toString()); });
    area_->addWidget(list_);
    column->addWidget(area, 1);

    unplugged_ = new QLabel(this);
    unplugged_->setObjectName(QStringLiteral("unpluggedNote"));
    unplugged_->setWordWrap(true);
    unplugged_->setFont(PeopleStyle::font(font(), Style::Caption));
    secondary(unplugged_, this);
    column->addWidget(unplugged_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    look_ = new QPushButton(this);
    look_->setObjectName(QStringLiteral("look"));
    look_->setDefault(true);
    connect(look_, &QPushButton::clicked, this, &FirstFolderSheet::look);
    buttons->addWidget(look_);
    column->addLayout(buttons);

    // A drive can vanish or be unplugged while the sheet is open; the picker is rebuilt and the
    // note, breadcrumb and Look button follow.
    connect(&model_, &AppModel::drivesChanged, this, [this] {
        refreshPicker();
        refresh();
    });
    // Before the first show driveId_ still holds its initial value; showEvent sets the real drive
    // and runs refreshPicker again.
    refreshPicker();
    refresh();
}

// Example: path {"Photos", "2019"} gives "Photos/2019"; an empty path gives an empty string,
// meaning the whole drive.
std::string FirstFolderSheet::folderPath() const { return path_.join(QLatin1Char('/')).toStdString(); }

std::optional<Drive> FirstFolderSheet::drive() const {
    // Looked up fresh each time, so a drive dropped from the model yields nullopt and Look is
    // disabled.
    for (const Drive& drive : model_.drives()) {
        if (drive.id == driveId_) return drive;
    }
    return std::nullopt;
}

QString FirstFolderSheet::breadcrumb() const {
    const auto shown = drive();
    // Drive name first, then each folder: drive "Backup" with path {"Photos", "2019"} gives
    // "Backup", separator, "Photos", separator, "2019". An unlisted drive leaves an empty first
    // part, so the text then starts with the separator.
    return (QStringList{shown ? QString::fromStdString(shown->name) : QString()} + path_).join(kSeparator);
}

std::optional<QString> FirstFolderSheet::emptyText() const {
    if (!folders_.empty()) return std::nullopt;
    return path_.isEmpty() ? QStringLiteral("No folders listed on this drive.")
                           : QStringLiteral("No folders inside this one. Click Look Here First to use it.");
}

void FirstFolderSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows, after hiding and showing again, keep the current drive and folder.
    if (started_) return;
    started_ = true;
    if (startDrive_) {
        driveId_ = *startDrive_;
    } else if (!model_.drives().empty()) {
        // Without a start drive, the first drive the model lists is used; with no drives at all
        // driveId_ stays as it was and Look stays disabled.
        driveId_ = model_.drives().front().id;
    }
    refreshPicker();
    load();
}

void FirstFolderSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    refresh();
}

void FirstFolderSheet::chooseDrive(std::int64_t driveId) {
    // Picking the drive already shown keeps the current folder and skips a reload.
    if (driveId == driveId_) return;
    driveId_ = driveId;
    // Folder names belong to one drive, so switching starts again at its top level.
    path_.clear();
    load();
}

void FirstFolderSheet::enter(const QString& name) {
    path_ << name;
    load();
}

void FirstFolderSheet::back() {
    // At the top level there is nothing to go up to; refresh also disables Back there.
    if (path_.isEmpty()) return;
    path_.removeLast();
    load();
}

void FirstFolderSheet::look() {
    if (!drive()) return;
    // Copied before choose_ runs, so the values handed over are the ones shown when Look was
    // clicked.
    const std::int64_t id = driveId_;
    const std::string folder = folderPath();
    // With no callback the sheet still closes as accepted.
    if (choose_) choose_(id, folder);
    accept();
}

void FirstFolderSheet::load() {
    loading_ = true;
    // An earlier list stays visible until the answer arrives; the spinner shows only when nothing
    // is listed yet.
    refresh();
    // The location is captured by value so the answer can be matched against where the sheet is
    // when it arrives.
    const std::int64_t id = driveId_;
    const std::string folder = folderPath();
    model_.offMain(
        [id, folder](Catalog& catalog) {
            try {
                return catalog.folders(id, folder);
            } catch (const std::exception&) {
                // A failed read looks like a folder with no subfolders, so the empty text shows
                // rather than an error.
                return std::vector<FileRecord>{};
            }
        },
        this, [this, id, folder](std::vector<FileRecord> folders) { receive(id, folder, std::move(folders)); });
}

void FirstFolderSheet::receive(std::int64_t driveId, const std::string& folder, std::vector<FileRecord> folders) {
    // The user has moved on; the read for where the sheet is now is under way.
    if (driveId != driveId_ || folder != folderPath()) return;
    // Example: entering "Photos" and going back before its listing returns leaves folderPath()
    // empty, so the "Photos" answer is dropped and loading_ stays true until the top-level answer
    // comes.
    folders_ = std::move(folders);
    loading_ = false;
    // clear deletes the old items along with their row widgets.
    list_->clear();
    for (const FileRecord& record : folders_) {
        const QString name = QString::fromStdString(record.name);
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, name);
        QWidget* row = folderRow(name, list_);
        // The row widget sets the item's height; without it the item keeps a plain text height.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    refresh();
    Q_EMIT listed();
}

void FirstFolderSheet::refreshPicker() {
    // Rebuilt from scratch on each drive change; a drive the model no longer lists gets no entry.
    picker_->clear();
    for (const Drive& drive : model_.drives()) {
        QString label = QString::fromStdString(drive.name);
        if (!drive.isMounted) label += QStringLiteral(" (not plugged in)");
        picker_->addItem(label, QVariant::fromValue(qlonglong(drive.id)));
    }
    // findData gives -1 when driveId_ is not among the drives, which leaves the picker with no
    // selection.
    picker_->setCurrentIndex(picker_->findData(QVariant::fromValue(qlonglong(driveId_))));
}

void FirstFolderSheet::refresh() {
    const auto shown = drive();
    back_->setEnabled(!path_.isEmpty());
    // ElideLeft drops the start of the path and keeps the deepest folder visible; the floor of 40
    // gives a usable width before the label is first laid out. The tooltip holds the full text.
    crumb_->setText(crumb_->fontMetrics().elidedText(breadcrumb(), Qt::ElideLeft, std::max(crumb_->width(), 40)));
    crumb_->setToolTip(breadcrumb());
    if (loading_ && folders_.empty()) {
        area_->setCurrentWidget(spinner_);
    } else if (folders_.empty()) {
        empty_->setText(emptyText().value_or(QString()));
        area_->setCurrentWidget(empty_);
    } else {
        area_->setCurrentWidget(list_);
    }
    // The note shows only for a listed drive that is not mounted; its text is refreshed whenever a
    // drive is listed, even while the note is hidden.
    unplugged_->setVisible(shown && !shown->isMounted);
    if (shown) {
        unplugged_->setText(QString::fromStdString(shown->name) +
                            QStringLiteral(" isn't plugged in. Pebblenook looks at the saved previews in this folder "
                                           "now, then takes a closer look when you plug it in."));
    }
    look_->setText(path_.isEmpty() ? QStringLiteral("Look in the Whole Drive First") : QStringLiteral("Look Here First"));
    // Look needs only a listed drive; it can be used at any depth, including the top level.
    look_->setEnabled(shown.has_value());
}

} // namespace pebblenook::app

/*
 * Builds a drive page's header band. The left side holds the tinted drive icon, the name with its
 * inline rename field and colour row, mount status and fill, per-kind file counts, the activity
 * line and the unread-folders warning. The right side holds the OCR, tags and people switches and
 * the rescan, connect and remove buttons. Actions write through DriveSettingWrites or AppModel,
 * and the writes for name, colour and switches ask the model to refresh its drives when they
 * finish. The page's and the model's change signals, and the rename steps, all lead to refresh(),
 * which sets the shown values again from page_.drive(), page_.stats() and the model's progress.
 */
#include "Pebblenook/LibraryView/DriveHeader.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/AppModel/DriveReadState.hpp"
#include "Pebblenook/LibraryView/ColorPickerRow.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"
#include "Pebblenook/LibraryView/DriveSettingWrites.hpp"
#include "Pebblenook/SharedViews/ElidedLabel.hpp"
#include "Pebblenook/LibraryView/WorkSymbol.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

constexpr int iconSize = 36;
constexpr int nameFieldWidth = 220;

// Greys a widget through ViewStyle and, when `smaller` is set, also drops it to the caption font.
void secondary(QWidget& widget, bool smaller) {
    ViewStyle::makeSecondary(widget);
    if (smaller) widget.setFont(ViewStyle::captionFont(widget.font()));
}

// A symbol of the theme at the height of `label`'s text, in `colour`.
QPixmap tintedSymbol(const QString& name, QStyle::StandardPixmap fallback, const QLabel& label, const QColor& colour) {
    // The symbol is sized to one line of the label's text, so it sits level with the first line.
    const int side = label.fontMetrics().height();
    // Falls back to the style's standard pixmap when the icon theme has no icon of that name.
    QPixmap symbol = QIcon::fromTheme(name, label.style()->standardIcon(fallback)).pixmap(side, side);
    if (!symbol.isNull()) {
        QPainter tint(&symbol);
        // SourceIn keeps the symbol's alpha and replaces every colour with `colour`, which gives a
        // flat silhouette in the wanted tint.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), colour);
    }
    return symbol;
}

// The symbol before a label, on its first line; `stretch` as the label's in the pair.
QHBoxLayout* withSymbol(QLabel* symbol, QLabel* label, int stretch) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    // Top alignment keeps the symbol beside the first line when the label wraps onto several
    // lines.
    pair->addWidget(symbol, 0, Qt::AlignTop);
    pair->addWidget(label, stretch);
    return pair;
}

} // namespace

// Every child is created unparented in the initialiser list and passes to this widget once the
// layouts rooted at `band` are installed.
DriveHeader::DriveHeader(AppModel& model, DrivePageModel& page, QWidget* parent)
    : QWidget(parent), model_(model), page_(page), icon_(new QLabel), name_(new ElidedLabel), nameField_(new QLineEdit),
      renameButton_(new QPushButton(QString::fromLatin1(DrivePageTexts::rename))), colors_(new ColorPickerRow),
      status_(new QLabel), statusSymbol_(new QLabel), fill_(new QLabel), countsRow_(new QWidget), counts_(new QLabel),
      activity_(new QLabel), activitySymbol_(new QLabel),
      unread_(new QLabel),
      rescan_(new QPushButton(QString::fromLatin1(DrivePageTexts::rescan))),
      connect_(new QPushButton(QString::fromLatin1(DrivePageTexts::connect))),
      remove_(new QPushButton(QIcon::fromTheme(QStringLiteral("user-trash")), QString::fromUtf8(DrivePageTexts::remove))) {
    auto* band = new QHBoxLayout(this);
    band->setContentsMargins(16, 16, 16, 16);
    band->setSpacing(16);
    band->addWidget(icon_, 0, Qt::AlignTop);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    QFont nameFont = name_->font();
    // The drive name is drawn at one and a half times the base point size, in demibold.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    nameField_->setPlaceholderText(QString::fromLatin1(DrivePageTexts::namePlaceholder));
    nameField_->setMaximumWidth(nameFieldWidth);
    // Hidden until startRename; from then on refresh() swaps the field with the name label and the
    // rename button.
    nameField_->hide();
    renameButton_->setToolTip(QString::fromLatin1(DrivePageTexts::renameHelp));
    nameRow->addWidget(name_);
    nameRow->addWidget(nameField_);
    nameRow->addWidget(renameButton_);
    nameRow->addWidget(colors_);
    nameRow->addStretch(1);
    left->addLayout(nameRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(12);
    statusSymbol_->setObjectName(QStringLiteral("statusSymbol"));
    statusRow->addLayout(withSymbol(statusSymbol_, status_, 0));
    statusRow->addWidget(fill_);
    statusRow->addStretch(1);
    secondary(*fill_, false);
    left->addLayout(statusRow);

    auto* countsLayout = new QHBoxLayout(countsRow_);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    countsLayout->setSpacing(12);
    secondary(*counts_, false);
    countsLayout->addWidget(counts_);
    // One label per kind, in allCases order, so kindLabels_[i] always belongs to
    // FileKind::allCases[i]; refreshCounts depends on that.
    for (const FileKind kind : FileKind::allCases) {
        // The count with its kind's symbol after it.
        auto* label = new QLabel;
        secondary(*label, false);
        auto* entry = new QWidget;
        auto* pair = new QHBoxLayout(entry);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(3);
        auto* symbol = new QLabel;
        symbol->setPixmap(ViewStyle::kindSymbol(kind).pixmap(14, 14));
        pair->addWidget(label);
        pair->addWidget(symbol);
        countsLayout->addWidget(entry);
        kindLabels_.push_back(label);
    }
    countsLayout->addStretch(1);
    left->addWidget(countsRow_);

    activity_->setWordWrap(true);
    secondary(*activity_, true);
    activitySymbol_->setObjectName(QStringLiteral("activitySymbol"));
    // Stretch 1 lets the wrapped activity text take the row's width beside its fixed symbol.
    left->addLayout(withSymbol(activitySymbol_, activity_, 1));
    unread_->setWordWrap(true);
    unread_->setTextFormat(Qt::PlainText);
    unread_->setFont(ViewStyle::captionFont(unread_->font()));
    unread_->setToolTip(QString::fromUtf8(DrivePageTexts::unreadFoldersHelp));
    QPalette warning = unread_->palette();
    warning.setColor(QPalette::WindowText, WorkSymbol::orange());
    unread_->setPalette(warning);
    left->addWidget(unread_);
    left->addStretch(1);
    band->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(makeSwitch(ocr_, DrivePageTexts::ocrTitle, DrivePageTexts::ocrDetail, DrivePageTexts::ocrHelp));
    right->addWidget(makeSwitch(tags_, DrivePageTexts::tagsTitle, DrivePageTexts::tagsDetail, DrivePageTexts::tagsHelp));
    // The whole row is kept, not just the checkbox, so refresh() can hide the people switch with
    // its title and detail.
    peopleRow_ = makeSwitch(people_, DrivePageTexts::peopleTitle, DrivePageTexts::peopleDetail, DrivePageTexts::peopleHelp);
    right->addWidget(peopleRow_);
    right->addWidget(rescan_);
    right->addWidget(connect_);
    remove_->setToolTip(QString::fromLatin1(DrivePageTexts::removeHelp));
    right->addWidget(remove_);
    right->addStretch(1);
    band->addLayout(right);

    // Passed to each write as its completion step, so the drives list reloads after a write
    // finishes, not before.
    const auto refreshDrives = [this] { model_.refreshDrives(); };
    connect(renameButton_, &QPushButton::clicked, this, &DriveHeader::startRename);
    connect(nameField_, &QLineEdit::returnPressed, this, &DriveHeader::finishRename);
    // Only the colour field of the change is set. The ring moves when refresh() later passes the
    // stored drive.color back.
    connect(colors_, &ColorPickerRow::picked, this, [this, refreshDrives](const QString& color) {
        DriveChanges changes;
        changes.color = color.toStdString();
        DriveSettingWrites::label(model_.catalog(), page_.drive().id, changes, refreshDrives);
    });
    // OCR and tags go through pass(), which also takes the scheduler; people has its own write.
    connect(ocr_, &QCheckBox::clicked, this, [this, refreshDrives](bool on) {
        DriveChanges changes;
        changes.ocr = on;
        DriveSettingWrites::pass(model_.catalog(), model_.scheduler(), page_.drive().id, changes, refreshDrives);
    });
    connect(tags_, &QCheckBox::clicked, this, [this, refreshDrives](bool on) {
        DriveChanges changes;
        changes.tags = on;
        DriveSettingWrites::pass(model_.catalog(), model_.scheduler(), page_.drive().id, changes, refreshDrives);
    });
    connect(people_, &QCheckBox::clicked, this, [this, refreshDrives](bool on) {
        DriveSettingWrites::people(model_.catalog(), model_.scheduler(), page_.drive().id, on, refreshDrives);
    });
    connect(rescan_, &QPushButton::clicked, this, [this] { model_.rescan(page_.drive()); });
    connect(connect_, &QPushButton::clicked, this, [this] { model_.manager().connect(page_.drive()); });
    connect(remove_, &QPushButton::clicked, this, [this] { model_.setConfirmRemove(page_.drive()); });

    // Drive, stats, unread folders, progress, scheduler status and the faces setting all redraw
    // the whole header.
    connect(&page_, &DrivePageModel::driveChanged, this, &DriveHeader::refresh);
    connect(&page_, &DrivePageModel::statsChanged, this, &DriveHeader::refresh);
    connect(&page_, &DrivePageModel::unreadFoldersChanged, this, &DriveHeader::refresh);
    connect(&model_, &AppModel::progressChanged, this, &DriveHeader::refresh);
    connect(&model_, &AppModel::schedulerStatusChanged, this, &DriveHeader::refresh);
    connect(&model_, &AppModel::facesOnChanged, this, &DriveHeader::refresh);
    // Fills the header once, before any signal arrives.
    refresh();
}

// Assigns the new checkbox through `box`, so the caller's member is set, and returns the whole row
// for the layout; the tooltip goes on both.
QWidget* DriveHeader::makeSwitch(QCheckBox*& box, const char* title, const char* detail, const char* help) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    auto* titleLabel = new QLabel(QString::fromUtf8(title));
    auto* detailLabel = new QLabel(QString::fromUtf8(detail));
    titleLabel->setAlignment(Qt::AlignRight);
    detailLabel->setAlignment(Qt::AlignRight);
    secondary(*detailLabel, false);
    detailLabel->setFont(ViewStyle::caption2Font(detailLabel->font()));
    words->addWidget(titleLabel);
    words->addWidget(detailLabel);
    layout->addLayout(words, 1);
    box = new QCheckBox;
    layout->addWidget(box);
    row->setToolTip(QString::fromUtf8(help));
    box->setToolTip(QString::fromUtf8(help));
    return row;
}

// The field starts from the stored name, and editingName_ is what refresh() reads to show it.
void DriveHeader::startRename() {
    nameField_->setText(QString::fromStdString(page_.drive().name));
    editingName_ = true;
    refresh();
    nameField_->setFocus();
}

// Runs only on Return. The field text goes to the write exactly as typed, and editing ends at once
// rather than in the write's callback.
void DriveHeader::finishRename() {
    DriveChanges changes;
    changes.name = nameField_->text().toStdString();
    DriveSettingWrites::label(model_.catalog(), page_.drive().id, changes, [this] { model_.refreshDrives(); });
    editingName_ = false;
    refresh();
}

// The drive's read state decides first: a read in progress or one stopped early each have their
// own line. A fully read drive then shows pending work from the stats, or the finished line when
// it is mounted and the scheduler is idle. In every other case, no stats included, the text is
// empty and refresh() hides the line.
QString DriveHeader::activityText() const {
    const Drive& drive = page_.drive();
    const auto& progress = model_.progress();
    switch (readState(drive, progress)) {
    case DriveReadState::reading: return DrivePageTexts::cataloguingLine(progress.at(drive.id));
    case DriveReadState::stoppedEarly:
        return QString::fromUtf8(drive.isMounted ? DrivePageTexts::stoppedEarlyHere : DrivePageTexts::stoppedEarlyAway);
    case DriveReadState::read: break;
    }
    const auto& stats = page_.stats();
    if (!stats) return {};
    if (DrivePageModel::pendingWork(*stats) > 0) return DrivePageTexts::progressLine(*stats);
    if (drive.isMounted && model_.schedulerStatus().isIdle()) {
        return QString::fromUtf8(drive.isFolder() ? DrivePageTexts::finishedFolder : DrivePageTexts::finished);
    }
    return {};
}

void DriveHeader::refresh() {
    const Drive& drive = page_.drive();
    const QColor colour = viewColor(drive);
    // Network drives get the server icon and all others the hard-disk icon, both tinted in the
    // drive's colour.
    QPixmap symbol = QIcon::fromTheme(drive.isNetwork() ? QStringLiteral("network-server") : QStringLiteral("drive-harddisk"))
                         .pixmap(iconSize, iconSize);
    if (!symbol.isNull()) {
        QPainter tint(&symbol);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(symbol.rect(), colour);
    }
    icon_->setPixmap(symbol);
    // The fixed size keeps the band's layout steady even when the theme returns no icon and the
    // pixmap is null.
    icon_->setFixedSize(iconSize, iconSize);

    name_->setFullText(QString::fromStdString(drive.name));
    name_->setVisible(!editingName_);
    renameButton_->setVisible(!editingName_);
    nameField_->setVisible(editingName_);
    colors_->setSelected(QString::fromStdString(drive.color));

    status_->setText(DrivePageTexts::statusText(drive));
    QPalette statusColours = status_->palette();
    statusColours.setColor(QPalette::WindowText,
                           drive.isMounted ? ViewStyle::presentColor() : ViewStyle::secondaryColor(palette()));
    status_->setPalette(statusColours);
    // The tooltip shows the mount path, or nothing when the drive has none.
    status_->setToolTip(QString::fromStdString(drive.mountPath.value_or(std::string())));
    statusSymbol_->setPixmap(drive.isMounted ? tintedSymbol(QStringLiteral("emblem-ok-symbolic"), QStyle::SP_DialogApplyButton,
                                                            *status_, ViewStyle::presentColor())
                                             : tintedSymbol(QStringLiteral("list-remove-symbolic"), QStyle::SP_DialogCancelButton,
                                                            *status_, ViewStyle::secondaryColor(palette())));
    fill_->setText(ByteCountText::file(drive.usedBytes) + QStringLiteral(" of ") + ByteCountText::file(drive.totalBytes));
    fill_->setToolTip(QString::fromStdString(drive.filesystem));

    refreshCounts();
    const QString activity = activityText();
    activity_->setText(activity);
    activity_->setVisible(!activity.isEmpty());
    // The finished line carries its check mark; the others are words alone.
    const bool finished = activity == QString::fromUtf8(DrivePageTexts::finished) ||
                          activity == QString::fromUtf8(DrivePageTexts::finishedFolder);
    // The pixmap is only set for the finished line; otherwise the symbol is just hidden.
    if (finished) {
        activitySymbol_->setPixmap(tintedSymbol(QStringLiteral("emblem-ok-symbolic"), QStyle::SP_DialogApplyButton,
                                                *activity_, ViewStyle::secondaryColor(palette())));
    }
    activitySymbol_->setVisible(finished);
    const auto& stats = page_.stats();
    // The tooltip explains progress only when the shown line is the progress line for the current
    // stats.
    activity_->setToolTip(stats && activity == DrivePageTexts::progressLine(*stats) ? DrivePageTexts::progressHelp(*stats)
                                                                                    : QString());
    // The unread warning waits until reading is complete and at least one folder could not be
    // read.
    const bool unread = readState(drive, model_.progress()) == DriveReadState::read && drive.unreadFolders > 0;
    unread_->setText(unread ? DrivePageTexts::unreadFoldersLine(drive.unreadFolders, page_.unreadFolders()) : QString());
    unread_->setVisible(unread);

    ocr_->setChecked(drive.ocrEnabled);
    tags_->setChecked(drive.tagsEnabled);
    people_->setChecked(drive.facesEnabled);
    // The people switch is still checked from the drive but is hidden while faces are off in the
    // model.
    peopleRow_->setVisible(model_.facesOn());
    // An unmounted network drive shows Connect in place of Rescan; an unmounted local drive shows
    // Rescan, disabled.
    const bool connectable = drive.isNetwork() && !drive.isMounted;
    connect_->setVisible(connectable);
    rescan_->setVisible(!connectable);
    rescan_->setEnabled(drive.isMounted);
}

void DriveHeader::refreshCounts() {
    const auto& stats = page_.stats();
    // Without stats the whole counts row is hidden and the labels keep their last values.
    countsRow_->setVisible(stats.has_value());
    if (!stats) return;
    counts_->setText(DrivePageTexts::countLine(*stats));
    const QLocale locale;
    for (std::size_t i = 0; i < FileKind::allCases.size(); ++i) {
        const FileKind kind = FileKind::allCases[i];
        const auto found = stats->byKind.find(kind);
        // A kind missing from byKind counts as zero, which keeps its entry hidden in fitCounts.
        const std::int64_t count = found == stats->byKind.end() ? 0 : found->second;
        QLabel& label = *kindLabels_[i];
        // The raw count is stored on the label, so fitCounts can read it without parsing the
        // localised text.
        label.setProperty("count", QVariant::fromValue<qint64>(count));
        label.setText(locale.toString(qlonglong(count)));
        label.setToolTip(locale.toString(qlonglong(count)) + QLatin1Char(' ') +
                         QString::fromLatin1(DrivePageTexts::kindWords(kind)) + QStringLiteral(" on this drive"));
    }
    fitCounts();
}

void DriveHeader::fitCounts() {
    const auto& stats = page_.stats();
    if (!stats) return;
    // The kind labels show only when the whole row fits; else the count sentence alone.
    int needed = counts_->sizeHint().width();
    for (QLabel* label : kindLabels_) {
        // Each kind with files adds the 12-point spacing and its entry's width. With a 200-point
        // sentence and two 40-point entries, 200 + 52 + 52 = 304 points, so a 300-point row shows
        // the sentence alone.
        if (label->property("count").toLongLong() > 0) needed += 12 + label->parentWidget()->sizeHint().width();
    }
    // Before the first layout the row's width is 0, and every kind with files is shown until a
    // resize refits the row.
    const bool full = needed <= countsRow_->width() || countsRow_->width() == 0;
    for (QLabel* label : kindLabels_) label->parentWidget()->setVisible(full && label->property("count").toLongLong() > 0);
}

// The fit depends on the row's width, so each resize checks it again.
void DriveHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCounts();
}

} // namespace pebblenook::app

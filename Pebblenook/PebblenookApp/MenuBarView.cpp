/*
 * Builds the tray window as a fixed-width column: a header with the status pill, one row per
 * drive, and commands for search, library, pause, settings and quit. Most commands call
 * ShellActions::current() and do nothing when there is none; the pause box goes to the model and
 * quit ends the application. The model's drive and progress signals rebuild every drive row from
 * scratch, while the label and pause signals only update two widgets in refresh(). status() picks
 * each row's state and word from the drive's read state and its mounted flag.
 */
#include "Pebblenook/PebblenookApp/MenuBarView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/AppModel/DriveReadState.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/SearchViews/ColorDot.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// A sunken horizontal line between the window's groups.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A command drawn without a bezel: a symbol and a title.
QToolButton* command(const QString& title, const QString& icon, QStyle::StandardPixmap fallback, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    // Uses the theme icon when the current theme has one and the style's standard pixmap
    // otherwise, so each command keeps a symbol.
    QIcon symbol = QIcon::fromTheme(icon);
    button->setIcon(symbol.isNull() ? QApplication::style()->standardIcon(fallback) : symbol);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// Sets only the palette's WindowText role, the one a label draws its text with.
void colour(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

MenuBarView::DriveStatus MenuBarView::status(const Drive& drive, const std::map<std::int64_t, IndexProgress>& progress) {
    // The read state is checked first, so a running walk or one that stopped early hides whether
    // the drive is mounted.
    switch (readState(drive, progress)) {
    case DriveReadState::reading:
        // Shows the drive's scanned count in the user's locale with a trailing ellipsis; 12345
        // names give "12,345…" in an English locale.
        return {DriveState::reading, QLocale().toString(qint64(progress.at(drive.id).scanned)) + QStringLiteral("\u2026")};
    case DriveReadState::stoppedEarly: return {DriveState::stoppedEarly, stoppedEarly};
    case DriveReadState::read: break;
    }
    // A folder drive is neither mounted nor plugged in: it is here or it is missing.
    if (drive.isMounted) {
        // A mounted folder drive reads as being on this computer, and a mounted disk as "mounted".
        return {DriveState::mounted, drive.isFolder() ? QStringLiteral("on ") + QLatin1String(PlatformWords::thisComputer)
                                                      : QStringLiteral("mounted")};
    }
    // An unmounted folder drive reads as missing, and any other unmounted drive as "unplugged".
    return {DriveState::unplugged, QLatin1String(drive.isFolder() ? ViewTexts::missing : "unplugged")};
}

MenuBarView::MenuBarView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), noDrives_(new QLabel(noDrives, this)), driveRows_(new QWidget(this)),
      driveColumn_(new QVBoxLayout(driveRows_)), shortcut_(new QLabel(this)),
      pause_(new QCheckBox(pauseEnrichment, this)) {
    // A fixed width, so rows with long drive names cannot widen the tray window.
    setFixedWidth(windowWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* name = new QLabel(QStringLiteral("Pebblenook"), this);
    name->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Headline));
    header->addWidget(name);
    header->addStretch(1);
    header->addWidget(new StatusPill(model_, this));
    column->addLayout(header);
    column->addWidget(divider(this));

    noDrives_->setObjectName(QStringLiteral("noDrives"));
    noDrives_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    ViewStyle::makeSecondary(*noDrives_);
    column->addWidget(noDrives_);
    driveRows_->setObjectName(QStringLiteral("drives"));
    driveColumn_->setContentsMargins(0, 0, 0, 0);
    driveColumn_->setSpacing(10);
    column->addWidget(driveRows_);
    column->addWidget(divider(this));

    auto* searchRow = new QHBoxLayout;
    QToolButton* search = command(quickSearch, QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView, this);
    search->setObjectName(QStringLiteral("quickSearch"));
    searchRow->addWidget(search);
    searchRow->addStretch(1);
    shortcut_->setObjectName(QStringLiteral("shortcut"));
    ViewStyle::makeSecondary(*shortcut_);
    searchRow->addWidget(shortcut_);
    column->addLayout(searchRow);

    QToolButton* library = command(openLibrary, QStringLiteral("folder"), QStyle::SP_FileDialogDetailedView, this);
    library->setObjectName(QStringLiteral("openLibrary"));
    column->addWidget(library);
    pause_->setObjectName(QStringLiteral("pause"));
    const QIcon pauseSymbol = QIcon::fromTheme(QStringLiteral("media-playback-pause"));
    pause_->setIcon(pauseSymbol.isNull() ? style()->standardIcon(QStyle::SP_MediaPause) : pauseSymbol);
    column->addWidget(pause_);
    column->addWidget(divider(this));

    QToolButton* settingsButton = command(settings, QStringLiteral("preferences-system"), QStyle::SP_FileDialogInfoView, this);
    settingsButton->setObjectName(QStringLiteral("settings"));
    column->addWidget(settingsButton);
    QToolButton* quitButton = command(quit, QStringLiteral("system-shutdown"), QStyle::SP_DialogCloseButton, this);
    quitButton->setObjectName(QStringLiteral("quit"));
    column->addWidget(quitButton);

    connect(search, &QToolButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->toggleSearchPanel();
    });
    connect(library, &QToolButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->focusLibrary();
    });
    connect(settingsButton, &QToolButton::clicked, this, [] {
        if (ShellActions* shell = ShellActions::current()) shell->showSettings();
    });
    // Quits the event loop directly, without going through the shell.
    connect(quitButton, &QToolButton::clicked, this, [] { QCoreApplication::quit(); });
    // clicked carries the new checked state straight to setUserPaused.
    connect(pause_, &QCheckBox::clicked, &model_, &AppModel::setUserPaused);

    connect(&model_, &AppModel::drivesChanged, this, &MenuBarView::rebuildDrives);
    // Progress updates also rebuild every row, since a reading count lives only in a row's status
    // label.
    connect(&model_, &AppModel::progressChanged, this, &MenuBarView::rebuildDrives);
    connect(&model_, &AppModel::hotKeyLabelChanged, this, &MenuBarView::refresh);
    connect(&model_, &AppModel::userPausedChanged, this, &MenuBarView::refresh);
    rebuildDrives();
    refresh();
}

void MenuBarView::rebuildDrives() {
    // Takes item 0 until the column is empty, deleting each row widget, and its children with it,
    // along with its layout item.
    while (QLayoutItem* item = driveColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Drive& drive : model_.drives()) {
        auto* row = new QWidget(driveRows_);
        // The object name carries the drive id, so drive 7 becomes "drive-7".
        row->setObjectName(QStringLiteral("drive-%1").arg(drive.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new ColorDot(9, viewColor(drive), row));
        auto* name = new QLabel(QString::fromStdString(drive.name), row);
        // Plain text, so a drive name that looks like markup shows exactly as typed.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name);
        line->addStretch(1);
        const DriveStatus now = status(drive, model_.progress());
        auto* word = new QLabel(now.word, row);
        word->setObjectName(QStringLiteral("status"));
        word->setFont(ViewStyle::captionFont(font()));
        // Only mounted drives get the present colour; reading, stopped-early and unplugged ones
        // take the secondary look.
        if (now.state == DriveState::mounted) {
            colour(*word, ViewStyle::presentColor());
        } else {
            ViewStyle::makeSecondary(*word);
        }
        line->addWidget(word);
        driveColumn_->addWidget(row);
    }
    // Exactly one of the placeholder and the drive rows is visible.
    noDrives_->setVisible(model_.drives().empty());
    driveRows_->setVisible(!model_.drives().empty());
}

void MenuBarView::refresh() {
    shortcut_->setText(model_.hotKeyLabel());
    // setChecked() does not emit clicked, so showing the model's state here does not call
    // setUserPaused back.
    pause_->setChecked(model_.userPaused());
}

} // namespace pebblenook::app

/*
 * Builds the first-run sheet as one column: a title, an intro, four StepRow steps, a stretch, then
 * help, add and Got It buttons. Closing always goes through the owner's onClose_ callback, reached
 * from Got It, from Return or Enter, and from the add button, which closes first and then asks the
 * model to add a folder or disk. The third step's text follows the model's quick-search shortcut
 * through hotKeyLabelChanged, so it stays right while the sheet is open.
 */
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PebblenookApp/SheetParts.hpp"
#include "Pebblenook/PebblenookApp/StepRow.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

// The computer's name comes from PlatformWords so the wording matches the platform the build runs
// on.
QString WelcomeView::intro() {
    return QStringLiteral("Pebblenook keeps a searchable catalog of your drives on ") +
           QString::fromLatin1(PlatformWords::thisComputer) +
           QStringLiteral(", so you can find a file even when its drive is in a drawer. It only reads your drives; it "
                          "never writes to them.");
}

// For a label of "Ctrl+Space" this gives "Press Ctrl+Space and type a name, …"; the constructor
// and the hot-key connection both build the text here, so the two always agree.
QString WelcomeView::searchStep(const QString& shortcut) {
    return QStringLiteral("Press ") + shortcut +
           QStringLiteral(" and type a name, words inside a document, or what's in a photo or video.");
}

WelcomeView::WelcomeView(AppModel& model, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), onClose_(std::move(onClose)) {
    QVBoxLayout* column = SheetParts::column(*this);
    column->addWidget(SheetParts::title(title, this));

    auto* about = new QLabel(intro(), this);
    about->setObjectName(QStringLiteral("intro"));
    about->setWordWrap(true);
    ViewStyle::makeSecondary(*about);
    column->addWidget(about);

    // Each StepRow takes a theme icon name, the style icon used when the theme has none, a title,
    // its text and the parent.
    column->addWidget(new StepRow(
        QStringLiteral("drive-removable-media"), QStyle::SP_DriveHDIcon, QStringLiteral("Catalog a drive"),
        QStringLiteral("Plug in an external drive and choose Catalog when Pebblenook asks. Disks inside this ") +
            QString::fromLatin1(PlatformWords::computer) + QStringLiteral(" are left out."),
        this));
    column->addWidget(new StepRow(
        QStringLiteral("folder-new"), QStyle::SP_FileDialogNewFolder,
        QStringLiteral("Catalog ") + QString::fromLatin1(PlatformWords::thisComputer) + QStringLiteral(" or a folder"),
        QStringLiteral("Use Add Folder or Disk (") + QString::fromLatin1(PlatformWords::commandKey) +
            QStringLiteral("N) to catalog your home folder, the whole ") + QString::fromLatin1(PlatformWords::computer) +
            QStringLiteral(", or any folder."),
        this));
    // Kept in searchRow_ so the hot-key connection below can rewrite its text later.
    searchRow_ = new StepRow(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView,
                             QStringLiteral("Search from anywhere"), searchStep(model_.hotKeyLabel()), this);
    column->addWidget(searchRow_);
    column->addWidget(new StepRow(
        QStringLiteral("edit-undo"), QStyle::SP_ArrowBack, QStringLiteral("Open or remove"),
        QStringLiteral("Double-click a result to open it, or plug in the drive it names. Remove a catalog with "
                       "Remove\u2026 on its page."),
        this));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SheetParts::helpButton(this));
    buttons->addStretch(1);
    auto* add = new QPushButton(addFolderOrDisk, this);
    add->setObjectName(QStringLiteral("addFolderOrDisk"));
    buttons->addWidget(add);
    // Kept so keyPressEvent can click it for Return and Enter.
    gotIt_ = SheetParts::gotItButton(this);
    buttons->addWidget(gotIt_);
    // A taller window's room goes here: the steps keep their own height, their
    // titles beside their symbols.
    column->addStretch(1);
    column->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, [this] {
        // The sheet goes first, so the folder chooser is not hidden behind it.
        finish();
        model_.addFolderOrDisk();
    });
    connect(gotIt_, &QPushButton::clicked, this, &WelcomeView::finish);
    // The view is the context object, so this connection ends when the view is destroyed even if
    // the model lives on.
    connect(&model_, &AppModel::hotKeyLabelChanged, this,
            [this] { searchRow_->setText(searchStep(model_.hotKeyLabel())); });
    SheetParts::keepFitted(*this);
}

// An empty onClose_ makes closing do nothing rather than fail.
void WelcomeView::finish() {
    if (onClose_) onClose_();
}

// Both Return and the keypad's Enter act as Got It; every other key gets QWidget's usual handling.
void WelcomeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        gotIt_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QSize WelcomeView::sizeHint() const { return SheetParts::fittedSize(*this); }

} // namespace pebblenook::app

#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/NewDriveName.hpp"
#include "Pebblenook/LibraryView/ColorPickerRow.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "PebblenookCore/Drives/DriveMatch.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Names come from volumes: escaped, so that a name cannot change the markup around it.
QString bold(const QString& plain) { return QStringLiteral("<b>") + plain.toHtmlEscaped() + QStringLiteral("</b>"); }

QLabel* titleLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A title line: the symbol, then the text.
QWidget* titleRow(const QString& iconName, QLabel* title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    const int side = title->fontMetrics().height();
    icon->setPixmap(QIcon::fromTheme(iconName).pixmap(side, side));
    layout->addWidget(icon);
    layout->addWidget(title, 1);
    return row;
}

bool identifiersDisagree(const VolumeInfo& volume, const Drive& candidate) {
    return volume.uuid && candidate.uuid != volume.uuid;
}

bool isReturn(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

QLabel* secondary(QWidget* parent) {
    auto* label = new QLabel(parent);
    ViewStyle::makeSecondary(*label);
    return label;
}

} // namespace

NewDrivePrompt::NewDrivePrompt(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("New Drive"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    ambiguityPage_ = buildAmbiguityPage();
    onboardingPage_ = buildOnboardingPage();
    nothing_ = secondary(this);
    nothing_->setText(QStringLiteral("Nothing to do."));
    layout->addWidget(ambiguityPage_);
    layout->addWidget(onboardingPage_);
    layout->addWidget(nothing_);
    layout->addStretch();

    connect(&model_, &AppModel::onboardingChanged, this, &NewDrivePrompt::questionChanged);
    connect(&model_, &AppModel::ambiguityChanged, this, &NewDrivePrompt::questionChanged);
    // A question on screen stays as it is while answers about other volumes land.
    connect(&model_, &AppModel::answerLanded, this, [this] {
        if (!model_.ambiguity() && !model_.onboarding()) questionChanged();
    });
    // A second press of a double click, or Return held down, would answer the question that
    // follows, unseen.
    for (QPushButton* button : {newDriveButton_, sameDriveButton_, dontCatalogButton_, catalogButton_}) {
        button->installEventFilter(this);
    }
    takeQuestion();
    showQuestion();
}

QWidget* NewDrivePrompt::buildAmbiguityPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    ambiguityTitle_ = titleLabel(page);
    layout->addWidget(titleRow(QStringLiteral("dialog-question"), ambiguityTitle_, page));
    ambiguityText_ = new QLabel(page);
    ambiguityText_->setTextFormat(Qt::RichText);
    ambiguityText_->setWordWrap(true);
    layout->addWidget(ambiguityText_);

    auto* nameRow = new QHBoxLayout;
    newName_ = new QLineEdit(page);
    newName_->setPlaceholderText(QStringLiteral("Name for a new drive"));
    ambiguityColors_ = new ColorPickerRow(ambiguityColor_, page);
    nameRow->addWidget(newName_, 1, Qt::AlignVCenter);
    nameRow->addWidget(ambiguityColors_, 0, Qt::AlignVCenter);
    layout->addLayout(nameRow);

    auto* buttons = new QHBoxLayout;
    newDriveButton_ = new QPushButton(QStringLiteral("It's a new drive"), page);
    sameDriveButton_ = new QPushButton(QStringLiteral("Same drive — update its pebble"), page);
    buttons->addWidget(newDriveButton_);
    buttons->addStretch();
    buttons->addWidget(sameDriveButton_);
    layout->addLayout(buttons);

    connect(newName_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        ambiguityName_ = typed;
        newNameTyped_ = !typed.trimmed().isEmpty();
        chooseDefault();
    });
    connect(ambiguityColors_, &ColorPickerRow::picked, this, &NewDrivePrompt::setAmbiguityColor);
    connect(newDriveButton_, &QPushButton::clicked, this, [this] { answer(&NewDrivePrompt::newDrive); });
    connect(sameDriveButton_, &QPushButton::clicked, this, [this] { answer(&NewDrivePrompt::sameDrive); });
    return page;
}

QWidget* NewDrivePrompt::buildOnboardingPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    auto* title = titleLabel(page);
    title->setText(QStringLiteral("Catalog this drive?"));
    layout->addWidget(titleRow(QStringLiteral("drive-removable-media"), title, page));
    volumeLine_ = secondary(page);
    volumeLine_->setTextFormat(Qt::RichText);
    volumeLine_->setWordWrap(true);
    layout->addWidget(volumeLine_);
    auto* explanation = new QLabel(
        QStringLiteral("Pebblenook will read this drive and keep a searchable catalog of it (names, thumbnails, text) "
                       "on this computer, so you can search it after you unplug it. Nothing is written to the drive."),
        page);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    driveName_ = new QLineEdit(page);
    driveName_->setPlaceholderText(QStringLiteral("Name (e.g. Blue T7)"));
    layout->addWidget(driveName_);

    auto* colorRow = new QHBoxLayout;
    auto* colorLabel = secondary(page);
    colorLabel->setText(QStringLiteral("Color"));
    onboardingColors_ = new ColorPickerRow(onboardingColor_, page);
    colorRow->addWidget(colorLabel, 0, Qt::AlignVCenter);
    colorRow->addWidget(onboardingColors_, 0, Qt::AlignVCenter);
    colorRow->addStretch();
    layout->addLayout(colorRow);

    auto* buttons = new QHBoxLayout;
    dontCatalogButton_ = new QPushButton(QStringLiteral("Don't Catalog"), page);
    dontCatalogButton_->setToolTip(
        QStringLiteral("Pebblenook won't ask about this drive again. You can add it later with Add Folder or Disk."));
    catalogButton_ = new QPushButton(QStringLiteral("Catalog"), page);
    buttons->addWidget(dontCatalogButton_);
    buttons->addStretch();
    buttons->addWidget(catalogButton_);
    layout->addLayout(buttons);

    connect(driveName_, &QLineEdit::textEdited, this, [this](const QString& typed) { onboardingName_ = typed; });
    connect(onboardingColors_, &ColorPickerRow::picked, this, &NewDrivePrompt::setOnboardingColor);
    connect(dontCatalogButton_, &QPushButton::clicked, this, [this] { answer(&NewDrivePrompt::dontCatalog); });
    connect(catalogButton_, &QPushButton::clicked, this, [this] { answer(&NewDrivePrompt::catalog); });
    return page;
}

QString NewDrivePrompt::volumeLine(const QString& name, std::int64_t totalBytes, std::int64_t availableBytes,
                                   const QString& filesystem) {
    const std::int64_t used = std::max<std::int64_t>(totalBytes - availableBytes, 0);
    return bold(name) + QStringLiteral(" · ") + ByteCountText::file(used).toHtmlEscaped() + QStringLiteral(" used of ") +
           ByteCountText::file(totalBytes).toHtmlEscaped() + QStringLiteral(" · ") + filesystem.toHtmlEscaped();
}

QString NewDrivePrompt::resemblanceText(const QString& volumeName, const QString& candidateName, double similarity,
                                        bool candidateHasIdentifier) {
    // So alike by names, it is asked about only for the volume identifier it reports.
    if (similarity >= DriveMatch::knownThreshold) {
        const QString alike = bold(volumeName) + QStringLiteral(" looks like ") + bold(candidateName) +
                              QStringLiteral(" (same filesystem, size and top-level folders), but ");
        if (!candidateHasIdentifier) {
            return alike + bold(candidateName) +
                   QStringLiteral(" was catalogued without a volume ID, and this drive reports one. "
                                  "Is it the same drive, or a different drive?");
        }
        return alike + QStringLiteral("it reports a different volume ID. Was it reformatted, or is this a different drive?");
    }
    const double changed = std::clamp((1 - similarity) * 100, 0.0, 100.0);
    // A hair of rounding error must not turn 60 into 59.
    const int percent = int(std::floor(changed + 1e-9));
    return bold(volumeName) + QStringLiteral(" looks like ") + bold(candidateName) +
           QStringLiteral(" (same filesystem and size), but about ") + QString::number(percent) +
           QStringLiteral("% of its top-level folders changed. Was it reformatted or reorganized, or is this a different drive?");
}

void NewDrivePrompt::present() {
    const bool wasShown = isVisible();
    showQuestion();
    // The panel is kept between questions and remembers the last focus (often the button
    // that answered): each question starts in its name field, ready to be typed over.
    // A question asked again while it shows leaves what the user is typing alone.
    const auto& question = model_.ambiguity();
    const auto& volume = model_.onboarding();
    QLineEdit* field = question ? newName_ : volume ? driveName_ : nullptr;
    const std::optional<std::filesystem::path> url = question ? std::optional(question->volume.url)
                                                     : volume ? std::optional(volume->url)
                                                              : std::nullopt;
    const bool fresh = !wasShown || url != presentedURL_;
    // The same volume asked about the other way: the typing goes on in the other field.
    const bool moved = field != presentedField_;
    presentedURL_ = url;
    presentedField_ = field;
    // Given before the panel shows as well: showing tells the last focus it has the focus, and
    // the button that answered would take that for its own and become the default button.
    if (field && (fresh || moved)) field->setFocus(Qt::OtherFocusReason);
    show();
    raise();
    activateWindow();
    if (!field || !(fresh || moved)) return;
    field->setFocus(Qt::OtherFocusReason);
    if (fresh) {
        field->selectAll();
    } else {
        field->end(false);
    }
}

// Return held down: only its first press answers. The X server repeats a held key as a
// release and a press at one time; Qt marks them as a repeat only when it has read both
// together, which under load it often has not, so the time tells them apart as well. A key
// without a key code was made by a program (a test), never by the server's repeat.
bool NewDrivePrompt::heldReturn(const QKeyEvent& event) const {
    if (!isReturn(event)) return false;
    if (event.isAutoRepeat()) return true;
    return event.nativeScanCode() != 0 && event.nativeScanCode() == returnReleasedCode_ &&
           event.timestamp() == returnReleasedAt_;
}

void NewDrivePrompt::keyPressEvent(QKeyEvent* event) {
    if (heldReturn(*event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// On the panel's window, which sees every key, releases included, before its controls do, and
// on the answer buttons, which take Return themselves when they have the focus.
bool NewDrivePrompt::eventFilter(QObject* watched, QEvent* event) {
    const bool window = watched == windowHandle();
    if (event->type() == QEvent::MouseButtonDblClick && !window) return true;
    if (event->type() == QEvent::KeyRelease && window) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (isReturn(key)) {
            returnReleasedCode_ = key.nativeScanCode();
            returnReleasedAt_ = key.timestamp();
        }
    }
    if (event->type() == QEvent::KeyPress && heldReturn(static_cast<const QKeyEvent&>(*event))) return true;
    return QDialog::eventFilter(watched, event);
}

void NewDrivePrompt::showEvent(QShowEvent* event) {
    // The window exists from the first showing on; a filter installed again is not doubled.
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
    // The name field of the catalog question starts out holding the volume's own name each time.
    if (!model_.ambiguity() && model_.onboarding()) setOnboardingName(text(model_.onboarding()->name));
    QDialog::showEvent(event);
}

void NewDrivePrompt::takeQuestion() {
    const auto& question = model_.ambiguity();
    const auto& volume = model_.onboarding();
    const std::optional<std::filesystem::path> url = question ? std::optional(question->volume.url)
                                                     : volume ? std::optional(volume->url)
                                                              : std::nullopt;
    const bool isAmbiguity = question.has_value();
    // The same question, perhaps asked again with news: what the user typed and picked stays.
    if (url == questionURL_ && isAmbiguity == questionIsAmbiguity_) return;
    // The same volume asked about the other way: a name typed for it is still the name meant.
    const bool sameVolume = url && url == questionURL_;
    questionURL_ = url;
    questionIsAmbiguity_ = isAmbiguity;
    if (volume) {
        setOnboardingName(sameVolume && newNameTyped_ ? ambiguityName_ : text(volume->name));
        setOnboardingColor(NewDriveName::color(true, model_.takenColors()));
    } else if (question) {
        const bool renamed = sameVolume && onboardingName_ != text(question->volume.name);
        setAmbiguityName(renamed ? onboardingName_ : QString());
        newNameTyped_ = renamed && !onboardingName_.trimmed().isEmpty();
        setAmbiguityColor(text(question->candidate.color));
    }
}

void NewDrivePrompt::questionChanged() {
    takeQuestion();
    showQuestion();
    if (!isVisible() || answering_) return;
    // The volume asked about went away, or was asked about again.
    if (!model_.ambiguity() && !model_.onboarding()) {
        if (!model_.questionWaitsOnAnswer()) hide();
    } else {
        present();
    }
}

void NewDrivePrompt::showQuestion() {
    const auto& question = model_.ambiguity();
    const auto& volume = model_.onboarding();
    // The question answered stays, greyed, while its answer lands with another waiting behind
    // it: the panel keeps the keyboard for that one, and a key held down meanwhile answers nothing.
    const bool landing = !question && !volume && model_.questionWaitsOnAnswer();
    ambiguityPage_->setEnabled(!landing);
    onboardingPage_->setEnabled(!landing);
    if (landing) return;
    ambiguityPage_->setVisible(question.has_value());
    onboardingPage_->setVisible(!question && volume);
    nothing_->setVisible(!question && !volume);
    chooseDefault();
    if (question) {
        ambiguityTitle_->setText(QStringLiteral("Is this ") + text(question->candidate.name) + QStringLiteral("?"));
        ambiguityText_->setText(resemblanceText(text(question->volume.name), text(question->candidate.name),
                                                question->similarity, question->candidate.uuid.has_value()));
    } else if (volume) {
        volumeLine_->setText(volumeLine(text(volume->name), volume->totalBytes, volume->availableBytes, text(volume->filesystem)));
    }
    // As tall as the question is at the prompt's own width: adjustSize() would measure the
    // wrapped texts at a narrower width and leave blank space under the buttons.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    // No shorter either: the window manager would let the user cut the question's lines off.
    setMinimumHeight(height);
    resize(width, height);
}

const QString& NewDrivePrompt::name() const { return model_.ambiguity() ? ambiguityName_ : onboardingName_; }

const QString& NewDrivePrompt::color() const { return model_.ambiguity() ? ambiguityColor_ : onboardingColor_; }

void NewDrivePrompt::setOnboardingName(const QString& name) {
    onboardingName_ = name;
    if (driveName_->text() != name) driveName_->setText(name);
}

void NewDrivePrompt::setOnboardingColor(const QString& color) {
    onboardingColor_ = color;
    onboardingColors_->setSelected(color);
}

void NewDrivePrompt::setAmbiguityName(const QString& name) {
    ambiguityName_ = name;
    if (newName_->text() != name) newName_->setText(name);
    newNameTyped_ = false;
    chooseDefault();
}

void NewDrivePrompt::setAmbiguityColor(const QString& color) {
    ambiguityColor_ = color;
    ambiguityColors_->setSelected(color);
}

void NewDrivePrompt::chooseDefault() {
    const auto& question = model_.ambiguity();
    const bool asking = question.has_value();
    const bool offering = !asking && model_.onboarding().has_value();
    // A name the user typed for a new drive is that answer; and a volume that reports an
    // identifier the drive does not hold is another drive until the user says it is the same.
    // Return never replaces a drive's catalogue with theirs.
    const bool newDrive = asking && (newNameTyped_ || identifiersDisagree(question->volume, question->candidate));
    newDriveButton_->setDefault(asking && newDrive);
    sameDriveButton_->setDefault(asking && !newDrive);
    catalogButton_->setDefault(offering);
    // The other answer is one Tab away from the name field.
    QPushButton* other = newDrive ? sameDriveButton_ : newDriveButton_;
    setTabOrder(newName_, other);
    setTabOrder(other, newDrive ? newDriveButton_ : sameDriveButton_);
}

void NewDrivePrompt::answer(void (NewDrivePrompt::*call)()) {
    answering_ = true;
    (this->*call)();
    answering_ = false;
    // A question about another volume asked meanwhile comes next, rather than waiting unseen.
    if (model_.ambiguity() || model_.onboarding()) {
        present();
    } else if (!model_.questionWaitsOnAnswer()) {
        hide();
    }
}

void NewDrivePrompt::catalog() {
    const auto& volume = model_.onboarding();
    const QString name = onboardingName_.isEmpty() && volume ? text(volume->name) : onboardingName_;
    model_.finishOnboarding(name, onboardingColor_);
}

void NewDrivePrompt::dontCatalog() { model_.skipOnboarding(); }

void NewDrivePrompt::newDrive() {
    const auto& question = model_.ambiguity();
    const QString name = ambiguityName_.isEmpty() && question ? text(question->volume.name) : ambiguityName_;
    model_.resolveAmbiguity(false, name, ambiguityColor_);
}

void NewDrivePrompt::sameDrive() { model_.resolveAmbiguity(true, QString(), ambiguityColor_); }

} // namespace pebblenook::app

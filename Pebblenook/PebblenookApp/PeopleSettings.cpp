/*
 * Builds the Find people settings group and keeps it in step with the model. The constructor lays
 * out the widgets, sends the switch, the download's Stop and the delete button to the model, and
 * ties the model's face signals to refresh and its people version to reloadCounts. refresh derives
 * every visible state from the model and the cached counts_, so it can run at any time.
 * reloadCounts counts faces off the main thread and refreshes when the answer comes. At most one
 * delete confirmation is up at a time.
 */
#include "Pebblenook/PebblenookApp/PeopleSettings.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PeopleViews/FacesDownloadRow.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

// delete_ and countsText_ take deleteRow_ as parent, which works because deleteRow_ is declared,
// and so initialised, before them.
PeopleSettings::PeopleSettings(AppModel& model, QWidget* parent)
    : QGroupBox(SettingsTexts::people, parent), model_(model), toggle_(new QCheckBox(SettingsTexts::findPeople, this)),
      download_(new FacesDownloadRow(model, this)), error_(SettingsStyle::errorLine(this)),
      limit_(SettingsStyle::caption(AppModel::noFacesSourceText, this)),
      caption_(SettingsStyle::caption(SettingsTexts::peopleCaption(FaceModel::downloadBytes()), this)), deleteRow_(new QWidget(this)), delete_(new QPushButton(SettingsTexts::deleteAll, deleteRow_)),
      countsText_(SettingsStyle::caption(QString(), deleteRow_)) {
    setObjectName(QStringLiteral("people"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    toggle_->setObjectName(QStringLiteral("findPeople"));
    column->addWidget(toggle_);
    download_->setObjectName(QStringLiteral("download"));
    column->addWidget(download_);
    error_->setObjectName(QStringLiteral("error"));
    column->addWidget(error_);
    limit_->setObjectName(QStringLiteral("limit"));
    column->addWidget(limit_);
    caption_->setObjectName(QStringLiteral("caption"));
    column->addWidget(caption_);
    // The privacy caption never changes, so no member keeps it.
    column->addWidget(SettingsStyle::caption(SettingsTexts::peoplePrivacy(), this));

    auto* row = new QHBoxLayout(deleteRow_);
    row->setContentsMargins(0, 0, 0, 0);
    delete_->setObjectName(QStringLiteral("deleteAll"));
    // Only the button's text turns to the error colour; the rest of its palette is kept.
    QPalette destructive = delete_->palette();
    destructive.setColor(QPalette::ButtonText, SettingsStyle::errorColor());
    delete_->setPalette(destructive);
    countsText_->setObjectName(QStringLiteral("counts"));
    countsText_->setWordWrap(false);
    row->addWidget(delete_);
    // Stretch 1 gives the spare width to the counts, so the button keeps its own size.
    row->addWidget(countsText_, 1);
    column->addWidget(deleteRow_);

    // clicked fires only on a user's click, not on refresh's setChecked, so refresh never calls
    // back into setFaces.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { model_.setFaces(on); });
    connect(download_, &FacesDownloadRow::stopRequested, &model_, &AppModel::stopFacesDownload);
    connect(delete_, &QPushButton::clicked, this, &PeopleSettings::askToDelete);
    // The three signals share one signature, so one list of member pointers connects them all.
    for (const auto signal : {&AppModel::facesOnChanged, &AppModel::facesDownloadChanged, &AppModel::facesErrorChanged}) {
        connect(&model_, signal, this, &PeopleSettings::refresh);
    }
    connect(&model_, &AppModel::peopleVersionChanged, this, &PeopleSettings::reloadCounts);
    // The first refresh uses zero counts; reloadCounts refreshes again once the real counts
    // arrive.
    refresh();
    reloadCounts();
}

void PeopleSettings::refresh() {
    // Models not installed and no download offered make usable false: the switch is disabled, the
    // limit line shows, the caption hides. During a download the switch shows on and is locked;
    // Stop ends it.
    const bool downloading = model_.facesDownload().has_value();
    const bool installed = FaceModel::isInstalled(model_.catalog().paths().models());
    const bool usable = installed || model_.facesDownloadOffered();
    toggle_->setChecked(model_.facesOn() || downloading);
    toggle_->setEnabled(usable && !downloading);
    limit_->setVisible(!usable);
    // The caption promises a download: only where one can happen.
    caption_->setVisible(model_.facesDownloadOffered());
    download_->setVisible(downloading);
    auto failure = model_.facesError();
    // The grey line under the switch says it already.
    if (failure && !usable && *failure == AppModel::noFacesSourceText) failure.reset();
    SettingsStyle::showError(*error_, failure);
    // Zero faces with installed models still shows the row, for deleting the models, but hides the
    // counts text.
    const bool anyFaces = counts_.faces >= 1;
    deleteRow_->setVisible(anyFaces || installed);
    countsText_->setText(anyFaces ? SettingsTexts::faceCounts(counts_.faces, counts_.people) : QString());
    countsText_->setVisible(anyFaces);
}

void PeopleSettings::reloadCounts() {
    // A failed count reads as zero faces and zero people, which hides the counts and, without
    // installed models, the whole delete row.
    model_.offMain(
        countsRequest_,
        [](Catalog& catalog) {
            try {
                const auto counts = catalog.faceCounts();
                return Counts{counts.faces, counts.people};
            } catch (const std::exception&) {
                return Counts{};
            }
        },
        this,
        [this](Counts counts) {
            counts_ = counts;
            refresh();
        });
}

void PeopleSettings::askToDelete() {
    // confirmation_ is a QPointer and turns null once the box deletes itself on close, so a click
    // while it is up does nothing.
    if (confirmation_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, SettingsTexts::deleteTitle, SettingsTexts::deleteTitle,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmDelete"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(SettingsTexts::deleteMessage());
    QPushButton* confirm = box->addButton(SettingsTexts::deleteConfirm, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so Return does not delete.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        // Only the confirm button deletes; Cancel or closing the box keeps everything.
        if (clicked == confirm) model_.deleteAllFaceData();
    });
    confirmation_ = box;
    // open() shows the box window-modal and returns at once; the answer comes through
    // buttonClicked.
    box->open();
}

} // namespace pebblenook::app

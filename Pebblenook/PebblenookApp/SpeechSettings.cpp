/*
 * Builds the speech section from a switch, a progress row, an error line, a limit line, a caption
 * and a remove button, and keeps them in step with the AppModel. The constructor wires the switch
 * to setSpeech and three model signals to refresh, then calls refresh once so the first look
 * matches the model. refresh reads every value afresh, so it may run at any time and in any order.
 * removeModel turns speech off in the catalogue, deletes the model files and refreshes by hand.
 */
#include "Pebblenook/PebblenookApp/SpeechSettings.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

SpeechSettings::SpeechSettings(AppModel& model, QWidget* parent)
    : QGroupBox(SettingsTexts::speech, parent), model_(model), toggle_(new QCheckBox(SettingsTexts::transcribe, this)),
      progressRow_(new QWidget(this)), bar_(new QProgressBar(progressRow_)), progressText_(new QLabel(progressRow_)),
      error_(SettingsStyle::errorLine(this)), limit_(SettingsStyle::caption(QString(), this)),
      caption_(SettingsStyle::caption(SettingsTexts::speechCaption(SpeechModel::downloadBytes), this)),
      remove_(new QPushButton(SettingsTexts::removeSpeechModel, this)) {
    setObjectName(QStringLiteral("speech"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    toggle_->setObjectName(QStringLiteral("transcribe"));
    column->addWidget(toggle_);

    auto* row = new QHBoxLayout(progressRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // The bar counts in barSteps (1000) steps, so it moves in tenths of a percent; the label
    // beside it carries the words.
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(barMaxWidth);
    progressText_->setObjectName(QStringLiteral("progress"));
    row->addWidget(bar_, 1);
    row->addWidget(progressText_);
    column->addWidget(progressRow_);

    error_->setObjectName(QStringLiteral("error"));
    column->addWidget(error_);
    limit_->setObjectName(QStringLiteral("limit"));
    column->addWidget(limit_);
    caption_->setObjectName(QStringLiteral("caption"));
    column->addWidget(caption_);
    remove_->setObjectName(QStringLiteral("remove"));
    column->addWidget(remove_, 0, Qt::AlignLeft);

    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { model_.setSpeech(on); });
    connect(remove_, &QPushButton::clicked, this, &SpeechSettings::removeModel);
    for (const auto signal : {&AppModel::speechOnChanged, &AppModel::speechDownloadChanged, &AppModel::speechErrorChanged}) {
        connect(&model_, signal, this, &SpeechSettings::refresh);
    }
    refresh();
}

void SpeechSettings::refresh() {
    const auto& download = model_.speechDownload();
    const bool installed = SpeechModel::isInstalled(model_.catalog().paths().models());
    const bool engine = model_.speechEngine();
    const bool fetchable = model_.speechDownloadOffered();
    // The switch shows on while a download runs, even before speech is on, and never in a build
    // without an engine.
    toggle_->setChecked(engine && (model_.speechOn() || download.has_value()));
    // Locked during a download, and wherever the model is neither installed nor fetchable.
    toggle_->setEnabled(engine && (installed || fetchable) && !download);
    // One label holds both limits: a missing engine wins, and the no-source text shows only when
    // the model is neither installed nor fetchable.
    limit_->setText(!engine ? AppModel::noSpeechEngineText : AppModel::noSpeechSourceText);
    limit_->setVisible(!engine || (!installed && !fetchable));
    // The caption promises a download: only where one can happen.
    caption_->setVisible(engine && fetchable);
    progressRow_->setVisible(download.has_value());
    if (download) {
        // A NaN or infinite progress counts as 0, and others are held to 0..1: 0.4567 gives
        // lround(456.7) = 457 of 1000.
        const double fraction = std::isfinite(*download) ? std::clamp(*download, 0.0, 1.0) : 0.0;
        bar_->setValue(int(std::lround(fraction * barSteps)));
        progressText_->setText(SettingsTexts::speechDownloading(*download));
    }
    SettingsStyle::showError(*error_, model_.speechError());
    // Removing is offered only while speech is off, nothing downloads and the files are there.
    remove_->setVisible(!model_.speechOn() && !download && installed);
}

void SpeechSettings::removeModel() {
    try {
        model_.catalog().setSpeechEnabled(false);
    } catch (const std::exception&) {
        // Off already in the model; the files going is what matters.
    }
    // The files go even when the catalogue setting could not be written; refresh then reads
    // isInstalled again and hides the button.
    SpeechModel::remove(model_.catalog().paths().models());
    refresh();
}

} // namespace pebblenook::app

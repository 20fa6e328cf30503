/*
 * Shows the face-model download as a progress bar with a Stop button and a caption below. The
 * plain constructor starts with no fraction and no detail. The model constructor delegates to it,
 * follows the model's two change signals and copies the model's current values. setProgress and
 * setDetail store their value and call refresh, which is the only place that writes the bar and
 * the caption.
 */
#include "Pebblenook/PeopleViews/FacesDownloadRow.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

FacesDownloadRow::FacesDownloadRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(barMaxWidth);
    row->addWidget(bar_, 1);
    stop_ = new QPushButton(PeopleText::stop, this);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setToolTip(PeopleText::stopHelp);
    stop_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    connect(stop_, &QPushButton::clicked, this, &FacesDownloadRow::stopRequested);
    row->addWidget(stop_);
    column->addLayout(row);

    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setAlignment(Qt::AlignHCenter);
    caption_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption));
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(this->palette()));
    caption_->setPalette(palette);
    column->addWidget(caption_, 0, Qt::AlignHCenter);

    // Gives a new row a bar at 0 and the caption for no fraction and no detail.
    refresh();
}

FacesDownloadRow::FacesDownloadRow(const AppModel& model, QWidget* parent) : FacesDownloadRow(parent) {
    const AppModel* source = &model;
    // Each signal re-reads the model, so the row shows the model's current value.
    connect(source, &AppModel::facesDownloadChanged, this, [this, source] { setProgress(source->facesDownload()); });
    connect(source, &AppModel::facesDownloadDetailChanged, this,
            [this, source] { setDetail(source->facesDownloadDetail()); });
    // The signals fire only on later changes, so the current values are copied here. The delegated
    // constructor refreshed before these were set, so refresh runs again.
    fraction_ = model.facesDownload();
    detail_ = model.facesDownloadDetail();
    refresh();
}

void FacesDownloadRow::setProgress(std::optional<double> fraction) {
    fraction_ = fraction;
    refresh();
}

void FacesDownloadRow::setDetail(std::optional<QString> detail) {
    detail_ = std::move(detail);
    refresh();
}

QString FacesDownloadRow::caption() const {
    return caption_->text();
}

int FacesDownloadRow::barValue() const {
    return bar_->value();
}

void FacesDownloadRow::refresh() {
    // A missing, NaN or infinite fraction shows as 0, and values outside 0 to 1 are clamped;
    // 0.4567 gives lround(456.7) = 457 of 1000 steps.
    const double fraction = fraction_ && std::isfinite(*fraction_) ? std::clamp(*fraction_, 0.0, 1.0) : 0.0;
    bar_->setValue(int(std::lround(fraction * barSteps)));
    // The caption gets the raw optional fraction, not the clamped value.
    caption_->setText(PeopleText::downloadCaption(fraction_, detail_));
}

} // namespace pebblenook::app

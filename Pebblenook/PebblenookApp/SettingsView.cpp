/*
 * Builds the settings form: six section widgets stacked in one column, then a visual-search box
 * only when the vector model is found at build time, then a list of which enrichment model files
 * were found. The form has a fixed width and is meant to sit inside the scroll area that
 * scrollArea makes. Its minimum height is kept at the height its layout needs at that width,
 * through sizeHint, formHeight and the LayoutRequest check in event, so wrapped captions are never
 * squeezed.
 */
#include "Pebblenook/PebblenookApp/SettingsView.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/GeneralSettings.hpp"
#include "Pebblenook/PebblenookApp/IndexingSettings.hpp"
#include "Pebblenook/PebblenookApp/PeopleSettings.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/SheetParts.hpp"
#include "Pebblenook/PebblenookApp/SpeechSettings.hpp"
#include "Pebblenook/PebblenookApp/StorageSettings.hpp"
#include "Pebblenook/PebblenookApp/UpdatesSettings.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// A green seal with a tick: the installed mark.
QPixmap installedMark(int side, qreal scale) {
    // The pixmap holds physical pixels, side × scale, while the device pixel ratio makes it lay
    // out as side logical pixels: side 16 at scale 2 is 32×32 pixels shown in a 16-point square.
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::presentColor());
    // Inset by half a pixel so the antialiased edge of the disc stays inside the pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
    QPainterPath tick;
    // The tick's points are fractions of the side, so the mark keeps its shape at any size it is
    // drawn at.
    tick.moveTo(side * 0.27, side * 0.52);
    tick.lineTo(side * 0.44, side * 0.68);
    tick.lineTo(side * 0.74, side * 0.34);
    painter.setPen(QPen(Qt::white, side * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    return pixmap;
}

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // The window scrolls the form when it is taller than the screen.
    QWidget* form = this;
    setObjectName(QStringLiteral("form"));
    auto* column = new QVBoxLayout(form);
    column->setSpacing(14);
    indexing_ = new IndexingSettings(model_, form);
    speech_ = new SpeechSettings(model_, form);
    people_ = new PeopleSettings(model_, form);
    storage_ = new StorageSettings(model_, form);
    general_ = new GeneralSettings(model_, form);
    updates_ = new UpdatesSettings(form);
    for (QWidget* section : std::initializer_list<QWidget*>{indexing_, speech_, people_, storage_, general_, updates_}) {
        column->addWidget(section);
    }
    // Found once per process: the models load on the first look and stay.
    if (CLIPModel::isAvailable(model_.catalog().paths().models())) {
        visualSearch_ = makeVisualSearch(form);
        column->addWidget(visualSearch_);
    }
    models_ = makeModels(form);
    column->addWidget(models_);
    column->addStretch(1);
    // The width is fixed first so that formHeight, through fittedSize, measures the layout's
    // height at formWidth; the minimum height then follows from it.
    setFixedWidth(formWidth);
    setMinimumHeight(formHeight());
}

QScrollArea* SettingsView::scrollArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    // The form's width is fixed: a narrower window would only cut its right side off.
    const int scrollBar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    // Minimum width is the form plus the vertical scroll bar plus the frame on both sides: with a
    // 16-pixel bar and a 1-pixel frame that is 520 + 16 + 2 = 538, so the fixed-width form is
    // never clipped.
    area->setMinimumSize(formWidth + scrollBar + 2 * area->frameWidth(), windowMinimumHeight);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

bool SettingsView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The width is fixed, so the height every wrapped caption needs is known; a window
    // capped at part of the screen or a layout short of room would otherwise squeeze
    // the captions and cut their last lines.
    if (event->type() == QEvent::LayoutRequest && minimumHeight() != formHeight()) setMinimumHeight(formHeight());
    return handled;
}

QWidget* SettingsView::makeVisualSearch(QWidget* parent) {
    auto* section = new QGroupBox(SettingsTexts::visualSearch, parent);
    section->setObjectName(QStringLiteral("visualSearch"));
    auto* row = new QHBoxLayout(section);
    auto* mark = new QLabel(section);
    // Drawn at the widget's current device pixel ratio, so the 16-point mark is sharp on a
    // high-density screen.
    mark->setPixmap(installedMark(16, devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* text = new QLabel(SettingsTexts::visualSearchInstalled, section);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return section;
}

QWidget* SettingsView::makeModels(QWidget* parent) {
    using Found = EnrichmentModels::Found;
    auto* section = new QGroupBox(SettingsTexts::models, parent);
    section->setObjectName(QStringLiteral("models"));
    auto* rows = new QVBoxLayout(section);
    const auto folder = model_.catalog().paths().models();
    // One line for each entry EnrichmentModels::found reports for the models folder, in the order
    // it gives them.
    for (const auto& found : EnrichmentModels::found(folder)) {
        // Any kind other than imageTags and imageText falls through to the sentence model's name.
        const QString name = found.kind == Found::Kind::imageTags   ? SettingsTexts::imageTagsModel
                             : found.kind == Found::Kind::imageText ? SettingsTexts::imageTextModel
                                                                    : SettingsTexts::sentenceModel;
        QStringList files;
        for (const auto& file : found.files) files << QString::fromStdString(file);
        // Any state other than loaded and unusable counts as missing and lists the kind's files
        // with the folder, for example "Image tags: not installed: a.onnx in /models".
        const QString state = found.state == Found::State::loaded     ? SettingsTexts::modelFound
                              : found.state == Found::State::unusable ? SettingsTexts::modelUnusable
                                                                      : SettingsTexts::modelMissing(
                                                                            files, QString::fromStdString(folder.string()));
        auto* line = new QLabel(name + QStringLiteral(": ") + state, section);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(line);
    }
    return section;
}

int SettingsView::formHeight() const { return sizeHint().height(); }

// With the width fixed, fittedSize asks the layout for its height at 520 rather than its plain
// hint, which ignores wrapping.
QSize SettingsView::sizeHint() const { return SheetParts::fittedSize(*this); }

} // namespace pebblenook::app

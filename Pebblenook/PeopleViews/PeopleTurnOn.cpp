/*
 * Builds the Find people turn-on screen as one centred column and keeps it in step with the
 * AppModel. The constructor creates every widget once. refresh then only shows, hides and fills
 * them, running at construction and on each facesDownloadChanged and facesErrorChanged signal.
 * What appears rests on three model facts: whether a download is running, whether one is offered,
 * and whether the models are installed under the catalog's models path.
 */
#include "Pebblenook/PeopleViews/PeopleTurnOn.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/FacesDownloadRow.hpp"
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

namespace {

// Every wrapped label is fixed to this column width.
constexpr int kTextWidth = 460;
constexpr int kSymbolSize = 40;

// What a label's lines need at the column's width; nothing for a label without text,
// which Qt measures as -1.
int neededHeight(const QLabel& label) { return std::max(0, label.heightForWidth(kTextWidth)); }

QLabel* text(const QString& words, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    // Centred in the column the label is laid out for the column's width, not its own:
    // fix its width and ask for the height its lines need there.
    label->setFixedWidth(kTextWidth);
    // Height is measured from the words present now, so a label whose text changes later must be
    // measured again, as refresh does for error_.
    label->setMinimumHeight(neededHeight(*label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

PeopleTurnOn::PeopleTurnOn(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    using Style = PeopleStyle::TextStyle;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(14);
    column->addStretch();

    auto* symbol = new QLabel(this);
    // Falls back to the style's home-folder icon when the theme has no system-users icon.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("system-users"), style()->standardIcon(QStyle::SP_DirHomeIcon));
    symbol->setPixmap(icon.pixmap(kSymbolSize, kSymbolSize));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(PeoplePageText::findPeople, this);
    title->setFont(PeopleStyle::font(font(), Style::Title2, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);

    column->addWidget(text(PeoplePageText::turnOnExplained, font(), PeopleStyle::secondary(palette()), this), 0,
                      Qt::AlignHCenter);

    turnOn_ = new QPushButton(PeoplePageText::turnOn, this);
    turnOn_->setObjectName(QStringLiteral("turnOn"));
    turnOn_->setDefault(true);
    QFont large = font();
    // A pixel-sized font reports no point size, so the button then gets a fixed 12 points.
    large.setPointSizeF(large.pointSizeF() > 0 ? large.pointSizeF() * 1.15 : 12);
    turnOn_->setFont(large);
    // The button only asks the model. What the screen shows next arrives through the model's
    // signals and refresh.
    connect(turnOn_, &QPushButton::clicked, this, [this] { model_.setFaces(true); });
    column->addWidget(turnOn_, 0, Qt::AlignHCenter);

    caption_ = text(PeoplePageText::turnOnCaption(FaceModel::downloadBytes()), PeopleStyle::font(font(), Style::Caption),
                    PeopleStyle::secondary(palette()), this);
    caption_->setObjectName(QStringLiteral("turnOnCaption"));
    column->addWidget(caption_, 0, Qt::AlignHCenter);

    download_ = new FacesDownloadRow(model, this);
    connect(download_, &FacesDownloadRow::stopRequested, &model_, &AppModel::stopFacesDownload);
    column->addWidget(download_, 0, Qt::AlignHCenter);

    // In place of the button and its promise where the models can be neither found nor fetched.
    limit_ = text(AppModel::noFacesSourceText, PeopleStyle::font(font(), Style::Caption),
                  PeopleStyle::secondary(palette()), this);
    limit_->setObjectName(QStringLiteral("noFacesSource"));
    column->addWidget(limit_, 0, Qt::AlignHCenter);

    // error_ starts with no text, so it measures 0 high until refresh gives it words.
    error_ = text(QString(), PeopleStyle::font(font(), Style::Caption), Qt::red, this);
    error_->setObjectName(QStringLiteral("facesError"));
    column->addWidget(error_, 0, Qt::AlignHCenter);

    auto* privacy = text(PeoplePageText::privacy, PeopleStyle::font(font(), Style::Caption),
                         PeopleStyle::secondary(palette()), this);
    column->addWidget(privacy, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(&model_, &AppModel::facesDownloadChanged, this, &PeopleTurnOn::refresh);
    connect(&model_, &AppModel::facesErrorChanged, this, &PeopleTurnOn::refresh);
    refresh();
}

QString PeopleTurnOn::caption() const { return caption_->text(); }

// A hidden error reads as empty even if the label still holds text.
QString PeopleTurnOn::error() const { return error_->isHidden() ? QString() : error_->text(); }

void PeopleTurnOn::refresh() {
    const bool downloading = model_.facesDownload().has_value();
    const bool offered = model_.facesDownloadOffered();
    // offered is checked first, so the models folder is looked at only when no download is
    // offered.
    const bool usable = offered || FaceModel::isInstalled(model_.catalog().paths().models());
    // Offered and idle shows button and caption. Installed but not offered shows the button alone.
    // Neither shows only the limit note, and a running download hides both the button and the
    // caption.
    turnOn_->setHidden(downloading || !usable);
    // The caption promises a download: only where one can happen.
    caption_->setHidden(downloading || !offered);
    limit_->setVisible(!usable);
    download_->setVisible(downloading);
    auto failure = model_.facesError();
    // With the limit note showing, an error equal to noFacesSourceText would repeat it, so that
    // error is dropped.
    if (failure && !usable && *failure == AppModel::noFacesSourceText) failure.reset();  // said above already
    error_->setText(failure.value_or(QString()));
    // Re-measured on each refresh because the error text changes after construction.
    error_->setMinimumHeight(neededHeight(*error_));
    error_->setVisible(failure.has_value());
}

} // namespace pebblenook::app

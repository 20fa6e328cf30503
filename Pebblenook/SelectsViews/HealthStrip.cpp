/*
 * Shows a drive's health as a row of labelled facts over a list of warning sentences, drawn on a
 * rounded, faintly filled box. The health record is read off the main thread through loadHealth(),
 * and present() throws away the old widgets and builds new ones from facts() and the record's
 * warnings. A load starts when the page is shown or another drive is set, and also when this
 * drive's walk begins or ends. Each load can then ask for the Trash to be measured, which loads
 * again. A timer re-presents only when the relative times in the texts have moved on.
 */
#include "Pebblenook/SelectsViews/HealthStrip.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/LibraryView/SidebarTexts.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

QColor orange() { return viewColor("orange"); }

// Builds one fact as a caption-sized label over a medium-weight value. The fact's help text
// becomes the tooltip of the whole column.
QWidget* factWidget(const HealthStrip::Fact& fact, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("fact"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* label = new QLabel(fact.label, box);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(ViewStyle::caption2Font(box->font()));
    ViewStyle::makeSecondary(*label);
    auto* value = new QLabel(fact.value, box);
    value->setObjectName(QStringLiteral("value"));
    QFont callout = box->font();
    callout.setWeight(QFont::Medium);
    value->setFont(callout);
    // An invalid colour leaves the palette alone, so the value keeps the primary text colour.
    if (fact.color.isValid()) {
        QPalette coloured = value->palette();
        coloured.setColor(QPalette::WindowText, fact.color);
        value->setPalette(coloured);
    }
    column->addWidget(label);
    column->addWidget(value);
    box->setToolTip(fact.help);
    return box;
}

} // namespace

HealthStrip::HealthStrip(AppModel& model, const Drive& drive, QWidget* parent)
    : QWidget(parent), model_(model), drive_(drive), box_(new QWidget(this)) {
    box_->setObjectName(QStringLiteral("healthBox"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box_);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* scroller = new QScrollArea(box_);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    // Both scroll bars are off. AdjustToContents lets the area's size hint follow the facts row.
    scroller->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroller->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget(scroller);
    factsRow_ = new QHBoxLayout(row);
    factsRow_->setContentsMargins(0, 0, 0, 0);
    factsRow_->setSpacing(18);
    scroller->setWidget(row);
    // Only after setWidget, which fills a scroll area's content: one box, not a box in a box.
    row->setAutoFillBackground(false);
    column->addWidget(scroller);
    warnings_ = new QVBoxLayout;
    warnings_->setSpacing(6);
    column->addLayout(warnings_);
    // Stays hidden until present() receives a health record.
    box_->hide();
    connect(&model_, &AppModel::progressChanged, this, &HealthStrip::progressMoved);
    relativeTimes_.setInterval(SidebarTexts::relativeTimeRefresh);
    connect(&relativeTimes_, &QTimer::timeout, this, &HealthStrip::timePassed);
    // The timer runs for the widget's whole life; timePassed() does nothing while there is no
    // health record.
    relativeTimes_.start();
}

void HealthStrip::timePassed() {
    if (!health_) return;
    const Date now = model_.clock().now();
    // Rebuilds only when some text differs, so a tick that changes nothing costs no widgets.
    if (facts(*health_, drive_, now) != shownFacts_ || health_->warnings(now) != shownWarnings_) present(health_);
}

void HealthStrip::setDrive(const Drive& drive) {
    const bool another = drive.id != drive_.id;
    drive_ = drive;
    // For the same drive only its record changed, for example its mount state, so the stored
    // health is presented again without a reload.
    if (!another) {
        if (health_) present(health_);  // "Last seen" follows the mount state
        return;
    }
    present(std::nullopt);
    // Takes the new drive's walk state as the baseline, so progressMoved() does not count the old
    // drive's state as a change.
    lastFinished_ = walkFinished();
    // Before the first appearance the load waits for showEvent().
    if (appeared_) loadHealth([this] { measureTrashIfDue(false); });
}

void HealthStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time its page comes back, not only the first: a window brought back from
    // the taskbar is no new appearance.
    if (event->spontaneous()) return;
    if (!appeared_) lastFinished_ = walkFinished();
    appeared_ = true;
    loadHealth([this] { measureTrashIfDue(false); });
}

// nullopt when the model has no progress entry for this drive, so going from no entry to a walk
// counts as a change too.
std::optional<bool> HealthStrip::walkFinished() const {
    const auto found = model_.progress().find(drive_.id);
    if (found == model_.progress().end()) return std::nullopt;
    return found->second.finished;
}

void HealthStrip::progressMoved() {
    const std::optional<bool> finished = walkFinished();
    // Progress signals come for any drive and any step. Only a change in this drive's finished
    // state passes, for example nullopt to false when a walk begins, or false to true when it
    // ends.
    if (finished == lastFinished_) return;
    lastFinished_ = finished;
    // A walk began or ended: its Trash may have changed.
    loadHealth([this] { measureTrashIfDue(true); });
}

void HealthStrip::loadHealth(std::function<void()> then) {
    const std::int64_t id = drive_.id;
    // Only the id is captured for the worker. An exception there becomes nullopt, which hides the
    // strip.
    model_.offMain(
        [id](Catalog& catalog) -> std::optional<DriveHealth> {
            try {
                return catalog.health(id);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        this,
        [this, id, then = std::move(then)](std::optional<DriveHealth> health) {
            // The last load to finish wins, unless it was for another drive.
            if (id != drive_.id) return;
            present(health);
            Q_EMIT healthLoaded();
            // `then` runs only for an answer that was applied, so a stale drive's follow-up is
            // dropped.
            if (then) then();
        });
}

void HealthStrip::measureTrashIfDue(bool force) {
    // Drives that are not mounted and folder drives never measure.
    if (!drive_.isMounted || drive_.isFolder()) return;
    // When not forced, a Trash measured less than 600 s ago is skipped; with 300 s gone it is
    // skipped, with 700 s it is measured. With no health record or no measuring time, it always
    // measures.
    if (!force && health_ && health_->trashChecked &&
        model_.clock().now() - *health_->trashChecked < std::chrono::duration<double>(trashInterval)) {
        return;
    }
    const std::int64_t id = drive_.id;
    model_.offMain(
        [id](Catalog& catalog) {
            try {
                catalog.measureTrash(id);
            } catch (const std::exception&) {
                // The last stored figure stays.
            }
            // The worker returns an int that the reply ignores.
            return 0;
        },
        this, [this](int) { loadHealth(); });
}

// From 1,000,000,000 bytes up the figure is orange; an invalid colour below that keeps the primary
// colour.
QColor HealthStrip::trashColor(std::int64_t bytes) { return bytes >= largeTrash ? orange() : QColor(); }

// For example, 0.95 is green, 0.7 orange and 0.3 red.
QColor HealthStrip::shareColor(double share) {
    if (share >= goodShare) return viewColor("green");
    if (share >= fairShare) return orange();
    return viewColor("red");
}

QColor HealthStrip::smartColor(const std::string& status) {
    // The comparison ignores case; any other status, "Failing" for instance, is red.
    return QString::fromStdString(status).toLower() == QLatin1String("verified") ? viewColor("green") : viewColor("red");
}

QString HealthStrip::trashHelp(std::int64_t bytes, std::optional<Date> checked, Date now) {
    QString text;
    if (bytes != 0) {
        text = QStringLiteral("Files deleted from this drive but not emptied from the Trash. They still take up ") +
               ByteCountText::file(bytes) +
               QStringLiteral(", and Pebblenook doesn't list them. To get the space back, plug the drive in and "
                              "empty the Trash in ") +
               QString::fromLatin1(PlatformWords::fileManager) +
               QStringLiteral(". Files deleted on a Windows PC are emptied from that PC's Recycle Bin.");
    } else {
        text = QStringLiteral("Nothing is waiting in this drive's Trash.");
    }
    // The "Measured" sentence is added only when a measuring time is known.
    if (checked) text += QStringLiteral(" Measured ") + SidebarTexts::relativeTime(*checked, now) + QLatin1Char('.');
    return text;
}

std::vector<HealthStrip::Fact> HealthStrip::facts(const DriveHealth& health, const Drive& drive, Date now) {
    std::vector<Fact> list;
    list.push_back({QStringLiteral("First seen"), ViewTexts::abbreviatedDate(health.firstSeen), {}, {}});
    // The facts may have been read while the drive was still plugged in; its record is fresh.
    const Date seen = std::max(health.lastSeen, drive.lastSeen);
    const QString lastSeen = drive.isMounted ? QStringLiteral("Now") : SidebarTexts::relativeTime(seen, now);
    list.push_back({QStringLiteral("Last seen"), lastSeen, {}, {}});
    // The media name is used before the protocol name. The SSD or HDD suffix is added only when
    // solidState is known.
    if (health.mediaName || health.protocolName) {
        QString disk = QString::fromStdString(health.mediaName ? *health.mediaName : *health.protocolName);
        if (health.solidState) disk += QStringLiteral(" · ") + (*health.solidState ? QStringLiteral("SSD") : QStringLiteral("HDD"));
        list.push_back({QStringLiteral("Disk"), disk, {}, {}});
    }
    if (health.smartStatus) {
        list.push_back({QStringLiteral("Health (S.M.A.R.T.)"), QString::fromStdString(*health.smartStatus),
                        smartColor(*health.smartStatus), {}});
    }
    // Folder drives get no Trash fact, matching measureTrashIfDue().
    if (health.trashBytes && !drive.isFolder()) {
        const std::int64_t bytes = *health.trashBytes;
        list.push_back({QStringLiteral("In the Trash"), bytes == 0 ? QStringLiteral("Empty") : ByteCountText::file(bytes),
                        trashColor(bytes), trashHelp(bytes, health.trashChecked, now)});
    }
    if (health.backup) {
        // Summed as doubles for the division. For example, 900 bytes backed up and 100 not gives a
        // share of 0.9, shown as "90%" in green. When both are zero the fact is left out.
        const double known = double(health.backup->backedUpBytes) + double(health.backup->notBackedUpBytes);
        if (known > 0) {
            const double share = double(health.backup->backedUpBytes) / known;
            list.push_back({QStringLiteral("On another drive"),
                            QString::number(std::llround(share * 100)) + QLatin1Char('%'), shareColor(share), {}});
        }
    }
    if (health.readFailures >= 1) {
        list.push_back({QStringLiteral("Read errors"), QString::number(health.readFailures), viewColor("red"), {}});
    }
    return list;
}

void HealthStrip::present(const std::optional<DriveHealth>& health) {
    health_ = health;
    // Empties both layouts. deleteLater defers deleting the old widgets until control returns to
    // the event loop.
    for (QLayout* layout : {static_cast<QLayout*>(factsRow_), static_cast<QLayout*>(warnings_)}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
    }
    // The box is drawn in paintEvent(), so update() is needed to repaint it or clear it when
    // health comes or goes.
    box_->setVisible(health_.has_value());
    update();
    // Cleared first so that, with no health record, timePassed() has nothing to compare.
    shownFacts_.clear();
    shownWarnings_.clear();
    if (!health_) return;
    const Date now = model_.clock().now();
    shownFacts_ = facts(*health_, drive_, now);
    shownWarnings_ = health_->warnings(now);
    for (const Fact& fact : shownFacts_) factsRow_->addWidget(factWidget(fact, factsRow_->parentWidget()));
    // The trailing stretch keeps the facts packed to the left.
    factsRow_->addStretch(1);
    for (const std::string& sentence : shownWarnings_) {
        auto* line = new QWidget(box_);
        line->setObjectName(QStringLiteral("warning"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* symbol = new QLabel(line);
        QIcon icon = QIcon::fromTheme(QStringLiteral("dialog-warning"));
        // Falls back to the style's warning icon when the icon theme has none.
        if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        symbol->setPixmap(icon.pixmap(16, 16));
        auto* text = new QLabel(QString::fromStdString(sentence), line);
        text->setObjectName(QStringLiteral("sentence"));
        text->setWordWrap(true);
        QPalette warm = text->palette();
        warm.setColor(QPalette::WindowText, orange());
        text->setPalette(warm);
        row->addWidget(symbol, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        warnings_->addWidget(line);
    }
}

void HealthStrip::paintEvent(QPaintEvent*) {
    if (!health_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // box_ is laid out in this widget, so its geometry is already in painter coordinates.
    shape.addRoundedRect(QRectF(box_->geometry()), 8, 8);
    QColor fill = ViewStyle::faintFill(palette());
    // Scales the fill's alpha by 0.875 (0.35 × 2.5).
    fill.setAlphaF(fill.alphaF() * 0.35f * 2.5f);
    painter.fillPath(shape, fill);
}

} // namespace pebblenook::app

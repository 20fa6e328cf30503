/*
 * Drives the People page's load cycle and decides which of its three screens shows. A reload
 * records the current reload key and a new generation number, reads everything through the model's
 * off-main call into a Loaded value, and apply() moves it into the page's fields only if no newer
 * load began since. apply() then refreshes the header, grids and content and emits loadFinished.
 * The stacked layout holds the overview scroll area, the turn-on screen and a holder for one
 * PersonPage; content() picks among them, and refreshContent() builds or discards the person page
 * to match openPerson_. Model signals either refresh widgets directly or go through
 * keyMayHaveChanged, which decides whether a new load is due.
 */
#include "Pebblenook/PeopleViews/PeoplePage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "Pebblenook/PeopleViews/PeopleTurnOn.hpp"
#include "Pebblenook/PeopleViews/PersonPage.hpp"

#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace pebblenook::app {

namespace {

// A person id handed in by a screenshot run: decimal digits with an optional sign, in range.
std::optional<std::int64_t> personIdFromEnvironment(const char* value) {
    // An unset variable yields no id. The pattern accepts only an optional sign followed by
    // digits, so "42" and "-7" pass while "4 2" or "0x2A" are refused.
    if (value == nullptr) return std::nullopt;
    const QString text = QString::fromUtf8(value);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    // toLongLong clears ok when the digits overflow 64 bits, for example twenty nines, so such an
    // id is dropped rather than clamped.
    const qlonglong id = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

std::vector<Person> named(std::vector<Person> people) {
    // Drops every person whose name is empty, so unnamed entries never reach the grids or the
    // open-person lookups.
    std::erase_if(people, [](const Person& person) { return person.name.empty(); });
    return people;
}

// The person page says when it is done through a signal of its own; the overview
// listens when the page has one.
template <class Page>
void connectBack(Page* page, PeoplePage* host) {
    // This is a compile-time check: the connection is made only if Page has a backRequested
    // member, and otherwise the call compiles to nothing.
    if constexpr (requires { &Page::backRequested; }) {
        QObject::connect(page, &Page::backRequested, host, &PeoplePage::closePerson);
    }
}

} // namespace

// The stack holds the overview, then the turn-on screen, then the person holder. refreshContent
// selects by widget rather than by index. The holder's zero-margin layout receives each PersonPage
// made later.
PeoplePage::PeoplePage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    stack_ = new QStackedLayout(this);
    overview_ = new QScrollArea(this);
    overview_->setObjectName(QStringLiteral("overview"));
    overview_->setWidgetResizable(true);
    overview_->setFrameShape(QFrame::NoFrame);
    overview_->setWidget(buildOverview());
    stack_->addWidget(overview_);
    turnOn_ = new PeopleTurnOn(model_, this);
    stack_->addWidget(turnOn_);
    personHolder_ = new QWidget(this);
    personHolder_->setObjectName(QStringLiteral("personHolder"));
    auto* holderLayout = new QVBoxLayout(personHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(personHolder_);

    // A new people version matters only if it changes the reload key; keyMayHaveChanged checks
    // that, along with visibility, before loading.
    connect(&model_, &AppModel::peopleVersionChanged, this, &PeoplePage::keyMayHaveChanged);
    // A drive-filter change alters the picker's selection, the title and the reload key, so all
    // three are updated.
    connect(&model_, &AppModel::peopleDriveIdChanged, this, [this] {
        refreshPicker();
        refreshHeader();
        keyMayHaveChanged();
    });
    // Drives coming or going change the picker's items, whether the picker shows, and the drive
    // lookup behind the header. The reload key does not depend on them.
    connect(&model_, &AppModel::drivesChanged, this, [this] {
        refreshPicker();
        refreshHeader();
    });
    connect(&model_, &AppModel::workChanged, this, &PeoplePage::refreshHeader);
    connect(&model_, &AppModel::facesDownloadChanged, this, &PeoplePage::refreshHeader);
    // Turning faces on or off can switch between the turn-on screen and the overview, so the
    // content is chosen again as well as the header refreshed.
    connect(&model_, &AppModel::facesOnChanged, this, [this] {
        refreshHeader();
        refreshContent();
    });
    // Fills every widget once with the unloaded state. Because loaded_ is still false, content()
    // cannot pick TurnOn until a load lands.
    refreshPicker();
    refreshHeader();
    refreshGrids();
    refreshContent();
}

PeoplePage::~PeoplePage() = default;

// For example, version 12 with no filter gives "12-0", and with drive 3 it gives "12-3".
QString PeoplePage::reloadKey() const {
    return QString::number(model_.peopleVersion()) + QStringLiteral("-") +
           QString::number(model_.peopleDriveId().value_or(0));
}

// Only drives that have at least one face job in the model's work map are passed as pending, so
// only those get per-drive progress reads.
void PeoplePage::reload() {
    loadedKey_ = reloadKey();
    // The generation is captured before the read starts. loadedKey_ is set first so that signals
    // arriving mid-load do not start a second load for the same key.
    const std::uint64_t generation = ++loadGeneration_;
    std::vector<std::int64_t> pending;
    for (const Drive& drive : model_.drives()) {
        const auto work = model_.work().find(drive.id);
        if (work != model_.work().end() && work->second.faces >= 1) pending.push_back(drive.id);
    }
    // The worker lambda captures copies of the filter and the pending list and never captures
    // this, so it reads nothing from the page while off the main thread.
    model_.offMain(
        [driveId = model_.peopleDriveId(), pending](Catalog& catalog) { return read(catalog, driveId, pending); },
        this, [this, generation](Loaded loaded) {
            if (generation != loadGeneration_) return;  // a newer load is under way
            apply(std::move(loaded));
        });
}

PeoplePage::Loaded PeoplePage::read(Catalog& catalog, std::optional<std::int64_t> driveId,
                                    const std::vector<std::int64_t>& pending) {
    // Each catalogue read is wrapped on its own. A failure leaves only that part at its default,
    // an empty list or a zero count, and the other parts still load.
    Loaded loaded;
    try {
        loaded.allPeople = named(catalog.people(false, std::nullopt));
    } catch (const std::exception&) {
    }
    // Without a filter, the per-drive list is the full list, so no second query is made.
    if (!driveId) {
        loaded.people = loaded.allPeople;
    } else {
        try {
            loaded.people = named(catalog.people(false, driveId));
        } catch (const std::exception&) {
        }
    }
    for (const std::int64_t id : pending) {
        try {
            const auto progress = catalog.facesProgress(id);
            loaded.progress[id] = Progress{progress.done, progress.total};
        } catch (const std::exception&) {
        }
    }
    try {
        // The groups read and the singles read differ in their first two arguments and in their
        // caps, groupsLimit (200) and singlesLimit (300).
        loaded.groups = catalog.faceGroups(2, std::nullopt, driveId, groupsLimit);
    } catch (const std::exception&) {
    }
    try {
        loaded.singles = catalog.faceGroups(1, 1, driveId, singlesLimit);
    } catch (const std::exception&) {
    }
    try {
        loaded.faceCount = catalog.facesProgress(driveId).faces;
    } catch (const std::exception&) {
    }
    // When no first folder is stored, first stays empty, and the first-folder row later shows its
    // hint instead of the stop button.
    if (const auto first = catalog.facesFirst()) {
        const auto progress = catalog.facesFirstProgress();
        loaded.first = FirstFolder{first->driveId, first->folder, progress.done, progress.total};
    }
    for (const std::int64_t id : pending) {
        try {
            const auto progress = catalog.facesPhotoProgress(id);
            loaded.photoProgress[id] = Progress{progress.done, progress.total};
        } catch (const std::exception&) {
        }
    }
    return loaded;
}

void PeoplePage::apply(Loaded loaded) {
    // Every field is replaced wholesale, so a part whose read failed becomes empty rather than
    // keeping the previous load's values.
    first_ = std::move(loaded.first);
    photoProgress_ = std::move(loaded.photoProgress);
    people_ = std::move(loaded.people);
    allPeople_ = std::move(loaded.allPeople);
    groups_ = std::move(loaded.groups);
    singles_ = std::move(loaded.singles);
    faceCount_ = loaded.faceCount;
    progress_ = std::move(loaded.progress);
    loaded_ = true;
    // The open person is checked against allPeople_ rather than people_, so a person outside the
    // current drive filter stays open.
    if (openPerson_) {
        const bool known = std::any_of(allPeople_.begin(), allPeople_.end(),
                                       [id = *openPerson_](const Person& person) { return person.id == id; });
        if (!known) openPerson_.reset();
    }
    // Grids are filled before refreshContent, because refreshContent ends by making the visible
    // cells.
    refreshHeader();
    refreshGrids();
    refreshContent();
    Q_EMIT loadFinished();
}

void PeoplePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example un-minimising. Only shows
    // the application triggers itself reload.
    if (event->spontaneous()) return;
    applyScreenshotHooks();
    reload();
}

void PeoplePage::applyScreenshotHooks() {
    // Runs only when the snapshot variable is set. The person variable then opens that person's
    // page, and the open variable expands the singles.
    if (std::getenv("PEBBLENOOK_SNAPSHOT") == nullptr) return;
    if (const auto id = personIdFromEnvironment(std::getenv("PEBBLENOOK_SNAPSHOT_PERSON"))) showPerson(*id);
    if (std::getenv("PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN") != nullptr) setShowSingles(true);
}

void PeoplePage::keyMayHaveChanged() {
    // A hidden page skips the load; showEvent reloads when the page comes back, so the change is
    // still picked up.
    if (isVisible() && reloadKey() != loadedKey_) reload();
}

PeoplePage::Content PeoplePage::content() const {
    // TurnOn is chosen only when faces are off, a load has finished and that load found no faces.
    // If faces were already found while the feature is off, the overview still shows them.
    if (!model_.facesOn() && loaded_ && faceCount_ == 0) return Content::TurnOn;
    // An openPerson_ id found in neither list falls back to the overview without clearing the id.
    if (findOpenPerson() != nullptr) return Content::Person;
    return Content::Overview;
}

const Person* PeoplePage::findOpenPerson() const {
    if (!openPerson_) return nullptr;
    const auto match = [id = *openPerson_](const Person& person) { return person.id == id; };
    // The filtered list is searched first, then the full list, so a person hidden by the drive
    // filter can still be shown.
    if (auto it = std::find_if(people_.begin(), people_.end(), match); it != people_.end()) return &*it;
    if (auto it = std::find_if(allPeople_.begin(), allPeople_.end(), match); it != allPeople_.end()) return &*it;
    return nullptr;
}

std::optional<Drive> PeoplePage::drive() const {
    // Both no filter and a filter naming a drive absent from the model's list yield no drive.
    const auto filter = model_.peopleDriveId();
    if (!filter) return std::nullopt;
    for (const Drive& drive : model_.drives()) {
        if (drive.id == *filter) return drive;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PeoplePage::pickerStartDrive() const {
    if (const auto filtered = drive()) return filtered->id;
    std::optional<std::int64_t> best;
    // most starts at -1 so the first drive wins even when no drive has work, and ties keep the
    // earlier drive. For example, work counts 0, 5, 5 pick the second drive. With no drives, no id
    // is returned.
    std::int64_t most = -1;
    for (const Drive& drive : model_.drives()) {
        const auto work = model_.work().find(drive.id);
        const std::int64_t pending = work == model_.work().end() ? 0 : work->second.faces;
        if (pending > most) {
            most = pending;
            best = drive.id;
        }
    }
    return best;
}

QStringList PeoplePage::statusLines() const {
    const std::optional<Drive> filtered = drive();
    // Combines the page's loaded progress maps with the model's current work map and flags.
    return PeoplePageText::statusLines({.facesOn = model_.facesOn(),
                                        .faceCount = faceCount_,
                                        .drive = filtered,
                                        .drives = model_.drives(),
                                        .work = model_.work(),
                                        .progress = progress_,
                                        .photoProgress = photoProgress_});
}

std::optional<QString> PeoplePage::firstWords() const { return PeoplePageText::firstWords(first_, model_.drives()); }

void PeoplePage::showPerson(std::int64_t personId) {
    // The content is chosen again at once. If the id is unknown to the loaded lists, the overview
    // stays.
    openPerson_ = personId;
    refreshContent();
}

void PeoplePage::closePerson() {
    openPerson_.reset();
    refreshContent();
}

void PeoplePage::setShowSingles(bool show) {
    // An unchanged value returns early and skips the relayout.
    if (showSingles_ == show) return;
    showSingles_ = show;
    refreshSingles();
}

void PeoplePage::startNaming(const FaceGroup& group) {
    // The group is copied, so the sheet works from the group as it was clicked even if a reload
    // replaces groups_.
    naming_ = group;
    presentNamingSheet();
}

void PeoplePage::startPickingFirst() {
    // An earlier error is cleared before the sheet opens so it does not linger beside a new
    // choice.
    firstTrouble_.reset();
    pickingFirst_ = true;
    refreshFirstRow();
    presentFirstFolderSheet();
}

void PeoplePage::chooseFirst(std::int64_t driveId, const std::string& folder) {
    // The model's answer is stored as the error text; an empty optional means the choice was
    // accepted.
    firstTrouble_ = model_.lookForPeopleFirst(driveId, folder);
    refreshFirstRow();
}

void PeoplePage::stopLookingFirst() {
    try {
        model_.catalog().clearFacesFirst();
    } catch (const std::exception&) {
        // The page reloads all the same and shows what the catalogue holds.
    }
    // The model is told people changed whether or not the clear succeeded.
    model_.notePeopleChanged(true);
}

void PeoplePage::refreshContent() {
    const Content shown = content();
    // Leaving the person screen hides the page so it leaves the screen at once, then deletes it
    // later. personPageId_ is reset so that coming back builds a fresh page.
    if (shown != Content::Person && personPage_ != nullptr) {
        personPage_->hide();
        personPage_->deleteLater();
        personPage_ = nullptr;
        personPageId_.reset();
    }
    switch (shown) {
    case Content::TurnOn: stack_->setCurrentWidget(turnOn_); break;
    case Content::Overview: stack_->setCurrentWidget(overview_); break;
    case Content::Person:
        // A page is rebuilt only when the open id differs from the one it was built for; reopening
        // the same person keeps the existing page.
        if (personPageId_ != openPerson_) {
            if (personPage_ != nullptr) {
                personPage_->hide();
                personPage_->deleteLater();
            }
            // openPerson_ is always set here, because content() returns Person only when
            // findOpenPerson matched it.
            personPage_ = new PersonPage(model_, *openPerson_, personHolder_);
            personPageId_ = openPerson_;
            personHolder_->layout()->addWidget(personPage_);
            connectBack(personPage_, this);
        }
        stack_->setCurrentWidget(personHolder_);
        break;
    }
    // Switching screens can reveal grid slots without any scroll, so cells are made here too.
    makeVisibleCells();
}

} // namespace pebblenook::app

/*
 * Runs one person's page: a scrolling column of header, undo-all bar, face review, files and
 * refused faces, kept in step with the model. Reads run off the main thread through offMain under
 * a key of person id, people version and drive id, and only once the page is shown and that key
 * has changed. apply stores the results in member lists, and each refresh method pushes one list
 * into its section. The sections' signals lead to page actions, the scroll area's keys answer
 * faces or toggle the preview, and cells are added in batches as the scroll nears its end.
 */
#include "Pebblenook/PeopleViews/PersonPage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/FaceReview.hpp"
#include "Pebblenook/PeopleViews/PersonFiles.hpp"
#include "Pebblenook/PeopleViews/PersonHeader.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"
#include "Pebblenook/PeopleViews/RefusedFaces.hpp"
#include "Pebblenook/PeopleViews/UndoAllBar.hpp"
#include "Pebblenook/SearchViews/ResultContextMenu.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

namespace pebblenook::app {

namespace {

// Any exception from a catalog read becomes an empty list, so one failing query leaves the rest of
// the load usable.
template <class T>
std::vector<T> orEmpty(const std::function<std::vector<T>()>& read) {
    try {
        return read();
    } catch (...) {
        return {};
    }
}

// Returns a copy of the first person with the id, or nothing.
std::optional<Person> findPerson(const std::vector<Person>& people, std::int64_t id) {
    const auto found = std::find_if(people.begin(), people.end(), [id](const Person& p) { return p.id == id; });
    return found != people.end() ? std::optional<Person>(*found) : std::nullopt;
}

} // namespace

// What one load read, ready for the main thread.
struct PersonPage::Loaded {
    // Empty when the person is found in neither the drive's list nor the full one.
    std::optional<Person> person;
    std::vector<FaceEntry> toReview;
    std::vector<FaceEntry> refused;
    std::vector<SearchResult> files;
    // File id to number of places, filled only for files held in two places or more.
    std::map<std::int64_t, int> copies;
};

PersonPage::PersonPage(AppModel& model, std::int64_t personId, QWidget* parent) : QWidget(parent), model_(model) {
    // The named people give the page a name at once; an unknown id keeps only the id until a load
    // brings the rest.
    if (auto known = findPerson(model_.namedPeople(), personId)) {
        person_ = std::move(*known);
    } else {
        person_.id = personId;
    }
    // The screenshot tool draws the refused faces unfolded.
    showNo_ = qEnvironmentVariableIsSet("PEBBLENOOK_SNAPSHOT") && qEnvironmentVariableIsSet("PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN");
    buildLayout();
    // The drive is read before the header and files, whose texts use its name.
    refreshDrive();
    refreshOthers();
    refreshHeader();
    refreshUndo();
    refreshReview();
    refreshFiles();
    refreshRefused();
    followModel();
}

PersonPage::~PersonPage() {
    if (confirmForget_) delete confirmForget_.data();
}

void PersonPage::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("personScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::StrongFocus);
    // The page filters the scroll area's keys so handleKey can answer faces.
    scroll_->installEventFilter(this);
    outer->addWidget(scroll_);

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    const CatalogPaths& paths = model_.catalog().paths();
    header_ = new PersonHeader(paths, content);
    undoBar_ = new UndoAllBar(content);
    review_ = new FaceReview(paths, content);
    filesSection_ = new PersonFiles(model_, content);
    refused_ = new RefusedFaces(paths, content);
    // Sections are added top to bottom in this order.
    for (QWidget* section : std::initializer_list<QWidget*>{header_, undoBar_, review_, filesSection_, refused_}) {
        column->addWidget(section);
    }
    column->addStretch();
    scroll_->setWidget(content);

    connect(header_, &PersonHeader::backRequested, this, &PersonPage::backRequested);
    connect(header_, &PersonHeader::renameRequested, this, &PersonPage::startRenaming);
    connect(header_, &PersonHeader::renameSubmitted, this, &PersonPage::rename);
    connect(header_, &PersonHeader::mergeRequested, this, &PersonPage::merge);
    connect(header_, &PersonHeader::hideRequested, this, &PersonPage::hide);
    connect(header_, &PersonHeader::forgetRequested, this, &PersonPage::askToForget);
    connect(undoBar_, &UndoAllBar::undoRequested, this, &PersonPage::undoAll);
    connect(review_, &FaceReview::answered, this, &PersonPage::answer);
    connect(review_, &FaceReview::answeredAll, this, &PersonPage::answerAll);
    connect(filesSection_, &PersonFiles::selectRequested, this, [this](qint64 id) { select(id); });
    connect(filesSection_, &PersonFiles::openRequested, this, [this](const SearchResult& hit) { model_.open(hit, false); });
    connect(filesSection_, &PersonFiles::menuRequested, this, &PersonPage::openMenu);
    connect(filesSection_, &PersonFiles::notThemRequested, this, &PersonPage::notThem);
    connect(refused_, &RefusedFaces::toggled, this, &PersonPage::toggleRefused);
    connect(refused_, &RefusedFaces::takenBack, this, &PersonPage::takeBack);
    // Growth is checked on both scrolling and range changes; new cells change the range and
    // trigger another check, so the page keeps growing while still at the end.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PersonPage::growCellsNearEnd);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PersonPage::growCellsNearEnd);
}

void PersonPage::followModel() {
    // A new people version reloads only if it changes the key.
    connect(&model_, &AppModel::peopleVersionChanged, this, &PersonPage::reloadIfKeyChanged);
    connect(&model_, &AppModel::peopleDriveIdChanged, this, [this] {
        refreshDrive();
        reloadIfKeyChanged();
    });
    connect(&model_, &AppModel::drivesChanged, this, [this] {
        refreshDrive();
        reloadIfKeyChanged();
    });
    connect(&model_, &AppModel::namedPeopleChanged, this, &PersonPage::refreshOthers);
}

void PersonPage::setPerson(const Person& person) {
    // Another id needs a reload; the same person only refreshes the texts.
    const bool other = person.id != person_.id;
    person_ = person;
    refreshHeader();
    refreshOthers();
    refreshReview();
    refreshFiles();
    refreshRefused();
    if (other) reloadIfKeyChanged();
}

void PersonPage::refreshDrive() {
    std::optional<Drive> drive;
    if (const auto id = model_.peopleDriveId()) {
        const auto& drives = model_.drives();
        const auto found = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == *id; });
        if (found != drives.end()) drive = *found;
    }
    // True when a drive appears, goes away or changes name; only then are the header and file
    // texts that show the drive name redone.
    const bool renamed = drive.has_value() != drive_.has_value() || (drive && drive->name != drive_->name);
    drive_ = std::move(drive);
    if (renamed) {
        refreshHeader();
        refreshFiles();
    }
}

void PersonPage::refreshOthers() {
    others_.clear();
    for (const Person& other : model_.namedPeople()) {
        if (other.id != person_.id) others_.push_back(other);
    }
    header_->setOthers(others_);
}

QString PersonPage::loadKey() const {
    // Person 12 at version 7 with no drive gives "12-7-0".
    return QStringLiteral("%1-%2-%3").arg(person_.id).arg(model_.peopleVersion()).arg(drive_ ? drive_->id : 0);
}

void PersonPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shown_ = true;
    reloadIfKeyChanged();
}

void PersonPage::reloadIfKeyChanged() {
    // Nothing loads before the first show, and a key equal to the last request is skipped.
    if (!shown_ || requestedKey_ == loadKey()) return;
    reload();
}

void PersonPage::reload() {
    // The key is stored when the load is asked for, not when it lands, so signals during a load do
    // not start the same load again.
    requestedKey_ = loadKey();
    // Everything the worker needs is copied out here, since the lambda captures by value and runs
    // off the main thread.
    const std::optional<std::int64_t> driveLimit = drive_ ? std::optional<std::int64_t>(drive_->id) : std::nullopt;
    std::map<std::int64_t, Drive> drives;
    for (const Drive& drive : model_.drives()) drives.emplace(drive.id, drive);
    const std::int64_t personId = person_.id;
    const std::string name = person_.name;

    model_.offMain(
        loads_,
        [=](Catalog& catalog) {
            Loaded loaded;
            // The person as the people views list it, cover face on the drive first.
            auto people = orEmpty<Person>([&] { return catalog.people(true, driveLimit); });
            loaded.person = findPerson(people, personId);
            // The person may be missing from the drive-limited list; the list for all drives is
            // then tried.
            if (!loaded.person && driveLimit) {
                loaded.person = findPerson(orEmpty<Person>([&] { return catalog.people(true, std::nullopt); }), personId);
            }
            loaded.toReview = orEmpty<FaceEntry>([&] { return catalog.personFaces(personId, false, driveLimit, suggestionLimit); });
            loaded.refused = orEmpty<FaceEntry>([&] { return catalog.rejectedFaces(personId, refusedLimit); });
            const auto rows = orEmpty<Catalog::PersonFile>([&] { return catalog.personFiles(personId, driveLimit, fileLimit); });
            std::vector<FileRecord> records;
            records.reserve(rows.size());
            for (const auto& row : rows) records.push_back(row.file);
            std::map<std::int64_t, std::string> lines;
            try {
                lines = catalog.mediaLines(records);
            } catch (...) {
                lines.clear();
            }
            // The person's name as stored now: the page may not have known it yet.
            const std::string seen = (loaded.person ? loaded.person->name : name) + " seen at ";
            for (const auto& row : rows) {
                const auto drive = drives.find(row.file.driveId);
                // Rows whose drive the model does not list are dropped.
                if (drive == drives.end()) continue;
                // A row with no scene time gets an empty time, so the line ends in "seen at ".
                const std::string time = row.t ? SceneWorker::timecode(*row.t) : std::string();
                SearchResult hit(row.file, drive->second, 0, seen + time);
                hit.sceneTime = row.t;
                if (const auto line = lines.find(row.file.id); line != lines.end()) hit.mediaLine = line->second;
                // Only files in two or more places get a copies entry.
                if (row.copies >= 2) loaded.copies.emplace(row.file.id, row.copies);
                loaded.files.push_back(std::move(hit));
            }
            return loaded;
        },
        this, [this](Loaded loaded) { apply(std::move(loaded)); });
}

void PersonPage::apply(Loaded loaded) {
    // Answers still being written stay off the page, so a load that read before the
    // write does not bring them back for a moment.
    const auto answering = [](const std::map<std::int64_t, int>& ids, std::int64_t id) { return ids.contains(id); };
    std::erase_if(loaded.toReview, [&](const FaceEntry& face) { return answering(answeringFaces_, face.id); });
    std::erase_if(loaded.refused, [&](const FaceEntry& face) { return answering(answeringFaces_, face.id); });
    std::erase_if(loaded.files, [&](const SearchResult& hit) { return answering(answeringFiles_, hit.file.id); });

    // The header is redone only when the stored person differs from the one shown.
    if (loaded.person && *loaded.person != person_) {
        person_ = *loaded.person;
        refreshHeader();
    }
    toReview_ = std::move(loaded.toReview);
    refusedFaces_ = std::move(loaded.refused);
    files_ = std::move(loaded.files);
    copies_ = std::move(loaded.copies);
    // Once set, an empty file list shows the no-files text instead of a blank line.
    loaded_ = true;
    refreshReview();
    refreshFiles();
    refreshRefused();
    // The keys answer faces; the name field keeps the focus while it is open.
    if (!renaming_) scroll_->setFocus(Qt::OtherFocusReason);
    Q_EMIT loadFinished();
}

void PersonPage::refreshHeader() {
    header_->setPerson(person_);
    header_->setDriveName(drive_ ? std::optional<QString>(QString::fromStdString(drive_->name)) : std::nullopt);
}

void PersonPage::refreshUndo() {
    // The bar shows only while a last answer-to-all is kept.
    undoBar_->setVisible(lastAll_.has_value());
    if (lastAll_) undoBar_->setAnswer(lastAll_->yes, lastAll_->count);
}

void PersonPage::refreshReview() {
    // The review section is hidden when no faces wait for an answer.
    review_->setVisible(!toReview_.empty());
    review_->setFaces(toReview_, QString::fromStdString(person_.name));
}

void PersonPage::refreshFiles() {
    PersonFiles::Content content;
    content.files = &files_;
    content.copies = &copies_;
    content.selected = selected_;
    content.name = QString::fromStdString(person_.name);
    if (drive_) content.driveName = QString::fromStdString(drive_->name);
    content.loaded = loaded_;
    content.cellLimit = cellLimit_;
    filesSection_->setContent(content);
}

void PersonPage::refreshRefused() {
    refused_->setVisible(!refusedFaces_.empty());
    // The refused faces share the file list's cell limit.
    refused_->setFaces(refusedFaces_, QString::fromStdString(person_.name), showNo_, cellLimit_);
}

void PersonPage::growCellsNearEnd() {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // More cells are needed when files pass the limit, or when the refused faces are unfolded and
    // pass it.
    const bool more = files_.size() > cellLimit_ || (showNo_ && refusedFaces_.size() > cellLimit_);
    // Grows once the scroll is within one viewport of its end: with a maximum of 3000 and an
    // 800-pixel viewport, from a value of 2200.
    if (!more || bar->value() < bar->maximum() - scroll_->viewport()->height()) return;
    cellLimit_ += cellBatch;
    refreshFiles();
    refreshRefused();
}

void PersonPage::toggleRefused() {
    showNo_ = !showNo_;
    refreshRefused();
}

void PersonPage::select(std::optional<std::int64_t> fileId) {
    // Picking the selected file again does nothing.
    if (fileId == selected_) return;
    selected_ = fileId;
    refreshFiles();
    handOverPreviews();
}

void PersonPage::openMenu(const SearchResult& hit, const QPoint& at) {
    QMenu menu(this);
    ResultContextMenu::fill(menu, model_, hit);
    // The menu opens only if fill added an entry; exec blocks until it closes.
    if (!menu.isEmpty()) menu.exec(at);
}

std::optional<std::filesystem::path> PersonPage::previewLocation(const SearchResult& hit, bool isSelected) const {
    const auto& drives = model_.drives();
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == hit.file.driveId; });
    // A file on a mounted drive is previewed from itself; the selected one must also exist.
    if (drive != drives.end() && drive->isMounted) {
        if (auto url = hit.file.url(*drive)) {
            std::error_code error;
            // Only the file about to show is looked for; a gone file falls back to its preview.
            if (!isSelected || std::filesystem::exists(*url, error)) return url;
        }
    }
    // Otherwise, when passThumb is 1, the catalog's stored thumbnail is used, and if not, there is
    // no preview.
    if (hit.file.passThumb == 1) return model_.catalog().paths().thumbURL(hit.file.driveId, hit.file.id);
    return std::nullopt;
}

void PersonPage::handOverPreviews() {
    // There is one candidate for each loaded file, not only for the files with cells.
    std::vector<PreviewCandidate> candidates;
    candidates.reserve(files_.size());
    for (const SearchResult& hit : files_) {
        candidates.push_back(
            {hit.file.id, previewLocation(hit, selected_ == hit.file.id), QString::fromStdString(hit.file.name)});
    }
    model_.windows().setPreview(candidates, selected_);
}

bool PersonPage::eventFilter(QObject* watched, QEvent* event) {
    // handleKey's result decides whether the key is consumed or goes on to the scroll area.
    if (watched == scroll_ && event->type() == QEvent::KeyPress) return handleKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool PersonPage::handleKey(QKeyEvent* event) {
    // Keys with Control, Alt or Meta are left alone so shortcuts such as Ctrl+[ still work.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (event->key() == Qt::Key_Space) {
        // Space toggles the preview only when a file is selected.
        if (!selected_) return false;
        model_.windows().togglePreview();
        return true;
    }
    // The text is lowered, so Y and Shift+y count as well.
    const QString key = event->text().toLower();
    if (key != QStringLiteral("y") && key != QStringLiteral("n")) return false;
    // With nothing to review or the name field open, the key passes on; otherwise the front face
    // is answered, yes for y.
    if (toReview_.empty() || renaming_) return false;
    answer(toReview_.front(), key == QStringLiteral("y"));
    return true;
}

} // namespace pebblenook::app

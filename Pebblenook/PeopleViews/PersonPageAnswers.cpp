// The answers of the person page's face review, and taking a person out of a file.
#include "Pebblenook/PeopleViews/PersonPage.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/FaceReview.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

// Every face of the person in every catalogued copy of the picture (same name and size),
// whatever the face's state.
constexpr const char* kFacesInCopies = "SELECT a.id FROM faces a JOIN files f ON f.id = a.file_id "
                                       "WHERE a.person_id = ? AND f.name = ? AND f.size = ?";

void tally(std::map<std::int64_t, int>& ids, const std::vector<std::int64_t>& answered, int by) {
    for (const std::int64_t id : answered) {
        if ((ids[id] += by) <= 0) ids.erase(id);
    }
}

} // namespace

void PersonPage::sendAnswer(std::function<void(Catalog&)> write, bool wait, std::vector<std::int64_t> faces,
                            std::vector<std::int64_t> files) {
    tally(answeringFaces_, faces, 1);
    tally(answeringFiles_, files, 1);
    QPointer<PersonPage> page(this);
    AppModel* model = &model_;
    const std::int64_t personId = person_.id;
    model_.offMain(
        [write = std::move(write)](Catalog& catalog) {
            try {
                write(catalog);
            } catch (...) {
                // Dropped: the re-sort's reload brings back an answer that was not stored.
            }
        },
        model, [model, page, personId, wait, faces = std::move(faces), files = std::move(files)] {
            if (page) {
                tally(page->answeringFaces_, faces, -1);
                tally(page->answeringFiles_, files, -1);
            }
            model->sortPersonSoon(personId, wait);
        });
}

void PersonPage::answer(const FaceEntry& entry, bool yes) {
    // A copy: the entry may live in a list or a cell that the refresh below refills.
    const FaceEntry face = entry;
    lastAll_.reset();
    refreshUndo();
    std::erase_if(toReview_, [&](const FaceEntry& waiting) { return waiting.id == face.id; });
    refreshReview();
    const auto ids = face.allIds();
    sendAnswer(
        [ids, yes](Catalog& catalog) {
            if (yes) {
                catalog.confirmSuggestions(ids, false);
            } else {
                catalog.reject(ids, false);
            }
        },
        true, {face.id}, {});
}

void PersonPage::answerAll(bool yes) {
    const std::size_t shown = std::min<std::size_t>(toReview_.size(), FaceReview::shownFaces);
    if (shown == 0) return;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> faces;
    for (std::size_t index = 0; index < shown; ++index) {
        const auto all = toReview_[index].allIds();
        ids.insert(ids.end(), all.begin(), all.end());
        faces.push_back(toReview_[index].id);
    }
    std::erase_if(toReview_, [&](const FaceEntry& entry) {
        return std::find(faces.begin(), faces.end(), entry.id) != faces.end();
    });
    lastAll_ = AnswerToAll{ids, yes, int(shown)};
    refreshUndo();
    refreshReview();
    sendAnswer(
        [ids, yes](Catalog& catalog) {
            if (yes) {
                catalog.confirmSuggestions(ids, false);
            } else {
                catalog.reject(ids, false);
            }
        },
        false, faces, {});
}

void PersonPage::undoAll() {
    if (!lastAll_) return;
    const AnswerToAll taken = *lastAll_;
    lastAll_.reset();
    refreshUndo();
    const std::int64_t personId = person_.id;
    // The faces come back as suggestions with the reload after the re-sort.
    sendAnswer([taken, personId](Catalog& catalog) { catalog.undoAnswers(taken.ids, personId, taken.yes, false); },
               false, {}, {});
}

void PersonPage::notThem(const FileRecord& record) {
    // A copy: the record may belong to a cell that the refresh below refills.
    const FileRecord file = record;
    std::erase_if(files_, [&](const SearchResult& hit) { return hit.file.id == file.id; });
    refreshFiles();
    const std::int64_t personId = person_.id;
    sendAnswer(
        [personId, name = file.name, size = file.size](Catalog& catalog) {
            std::vector<std::int64_t> faces;
            try {
                faces = catalog.pool().read([&](Connection& db) {
                    return db.fetchAll<std::int64_t>(kFacesInCopies, {personId, name, size},
                                                     [](const Row& row) { return row.at<std::int64_t>(0); });
                });
            } catch (...) {
                // No face is refused when the copies cannot be read.
                return;
            }
            catalog.reject(faces, false);
        },
        false, {}, {file.id});
}

void PersonPage::takeBack(const FaceEntry& entry) {
    const FaceEntry face = entry;
    std::erase_if(refusedFaces_, [&](const FaceEntry& refused) { return refused.id == face.id; });
    refreshRefused();
    const std::int64_t personId = person_.id;
    const auto ids = face.allIds();
    sendAnswer([ids, personId](Catalog& catalog) { catalog.confirm(ids, personId, false); }, false, {face.id}, {});
}

} // namespace pebblenook::app

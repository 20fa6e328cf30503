#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/StagedPictures.hpp"

#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

struct Written {
    std::vector<std::int64_t> removed;
    std::vector<std::pair<std::int64_t, const FoundFace*>> updated;
    std::vector<std::pair<std::int64_t, const FoundFace*>> inserted;
    // The crops of the updated and inserted faces, put in place once the write commits.
    StagedPictures crops;
};

// The crops of the faces found, encoded before the write so that no other write waits on
// the picture library; each is linked to its staged name once its face has an id. Files
// of this process's staging folder whose names tell no destination, so a process that
// ends with them is never taken to have left a picture.
class EncodedCrops {
public:
    EncodedCrops(const CatalogPaths& paths, std::span<const FoundFace> found, double quality) {
        static std::atomic<std::uint64_t> next{0};
        const auto folder = StagedPictures::folder(paths);
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        for (const auto& face : found) {
            auto file = folder / ("crop-" + std::to_string(next.fetch_add(1)) + ".jpg");
            try {
                platform::ImageFiles::writeJPEG(face.crop, file, quality);
                files_.emplace(&face, std::move(file));
            } catch (const std::exception&) {
                fs::remove(file, ignored);  // the face is kept without its picture
            }
        }
    }
    ~EncodedCrops() {
        for (const auto& [face, file] : files_) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
    EncodedCrops(const EncodedCrops&) = delete;
    EncodedCrops& operator=(const EncodedCrops&) = delete;

    // Makes `to` the crop of `face`; throws when it has none. A link, not a move: a write
    // that is run again finds the crop still there.
    void link(const FoundFace* face, const fs::path& to) const {
        const auto found = files_.find(face);
        if (found == files_.end()) throw std::runtime_error("no crop");
        fs::create_hard_link(found->second, to);
    }

private:
    std::map<const FoundFace*, fs::path> files_;
};

struct StoredRow {
    Catalog::StoredFace face;
    bool answered = false;
};

// Intersection over union of two boxes; none when they do not overlap.
std::optional<float> boxOverlap(const FaceRect& a, const FaceRect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double shared = width * height;
    return float(shared / (a.width * a.height + b.width * b.height - shared));
}

float dot(std::span<const float> a, std::span<const float> b) {
    float sum = 0;
    for (std::size_t i = 0; i < FaceIndex::dimensions; ++i) sum += a[i] * b[i];
    return sum;
}

} // namespace

std::map<std::size_t, std::int64_t> Catalog::matchFaces(std::span<const StoredFace> old,
                                                        std::span<const FoundFace> found) {
    struct Candidate {
        float score;
        std::size_t position;
        std::int64_t id;
    };
    std::vector<Candidate> candidates;
    for (std::size_t position = 0; position < found.size(); ++position) {
        const auto& face = found[position];
        for (const auto& stored : old) {
            std::optional<float> score;
            if (!face.t) {
                if (const auto overlap = boxOverlap(face.box, stored.box); overlap && *overlap >= boxPairing) {
                    score = overlap;
                }
            } else if (face.vector.size() == FaceIndex::dimensions && stored.vector.size() == FaceIndex::dimensions) {
                if (const float similarity = dot(face.vector, stored.vector); similarity >= vectorPairing) {
                    score = similarity;
                }
            }
            if (score) candidates.push_back({*score, position, stored.id});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::map<std::size_t, std::int64_t> pairs;
    std::set<std::int64_t> taken;
    for (const auto& candidate : candidates) {
        if (pairs.contains(candidate.position) || taken.contains(candidate.id)) continue;
        pairs.emplace(candidate.position, candidate.id);
        taken.insert(candidate.id);
    }
    return pairs;
}

void Catalog::storeFaces(const FileRecord& file, std::span<const FoundFace> found, bool fromPreview,
                         std::optional<std::uint64_t> generation) {
    const auto fileId = file.id;
    const auto driveId = file.driveId;
    std::error_code ignored;
    fs::create_directories(paths_.faces(), ignored);
    const EncodedCrops crops(paths_, found, faceCropQuality);

    auto written = pool_->write([&](Connection& db) {
        Written out{{}, {}, {}, StagedPictures(paths_)};
        // All face data was deleted while this reading ran: it belongs to what is gone.
        if (generation && *generation != faceDataGeneration_.load()) return out;
        // A file dropped from the catalogue or changed meanwhile keeps no faces of what was read.
        if (!isCurrent(db, file)) return out;
        const auto previous = db.fetchScalar<std::int64_t>("SELECT pass_faces FROM files WHERE id = ?", {fileId});
        if (!previous) return out;

        std::vector<StoredRow> rows;
        db.forEach("SELECT a.id, a.x, a.y, a.w, a.h, a.vector,\n"
                   "       (a.person_id IS NOT NULL AND a.state = 1) OR EXISTS (SELECT 1 FROM face_rejects r "
                   "WHERE r.face_id = a.id) AS answered\n"
                   "FROM faces a WHERE a.file_id = ?",
                   {fileId}, [&](const Row& row) {
                       StoredRow stored;
                       stored.face.id = row.get<std::int64_t>("id");
                       stored.face.box = {row.get<double>("x"), row.get<double>("y"), row.get<double>("w"),
                                          row.get<double>("h")};
                       const auto vector = FaceIndex::decode(row.get<BlobBytes>("vector"));
                       stored.face.vector = vector.value_or(std::vector<float>{});
                       stored.answered = row.get<bool>("answered");
                       rows.push_back(std::move(stored));
                   });

        std::vector<const FoundFace*> toInsert;
        if (*previous == 3 && !fromPreview) {
            std::vector<StoredFace> old;
            for (const auto& row : rows) old.push_back(row.face);
            const auto pairs = matchFaces(old, found);
            std::set<std::int64_t> paired;
            for (std::size_t i = 0; i < found.size(); ++i) {
                const auto pair = pairs.find(i);
                if (pair == pairs.end()) {
                    toInsert.push_back(&found[i]);
                    continue;
                }
                const auto& face = found[i];
                db.execute("UPDATE faces SET t = ?, x = ?, y = ?, w = ?, h = ?, quality = ?, model = ?, vector = ? "
                           "WHERE id = ?",
                           {face.t, face.box.x, face.box.y, face.box.width, face.box.height, double(face.quality),
                            FaceModel::name, FaceIndex::encode(face.vector), pair->second});
                out.updated.emplace_back(pair->second, &face);
                paired.insert(pair->second);
            }
            for (const auto& row : rows) {
                if (!paired.contains(row.face.id) && !row.answered) out.removed.push_back(row.face.id);
            }
        } else {
            for (const auto& row : rows) out.removed.push_back(row.face.id);
            for (const auto& face : found) toInsert.push_back(&face);
        }

        for (const auto id : out.removed) {
            db.execute("DELETE FROM faces WHERE id = ?", {id});
            // Their crops and the index are seen to below, not by the sweep.
            db.execute("DELETE FROM faces_gone WHERE face_id = ?", {id});
        }
        for (const auto* face : toInsert) {
            db.execute("INSERT INTO faces(file_id, drive_id, t, x, y, w, h, quality, model, vector)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {fileId, driveId, face->t, face->box.x, face->box.y, face->box.width, face->box.height,
                        double(face->quality), FaceModel::name, FaceIndex::encode(face->vector)});
            out.inserted.emplace_back(db.lastInsertRowId(), face);
        }
        const auto kept = db.fetchScalar<std::int64_t>("SELECT count(*) FROM faces WHERE file_id = ?", {fileId});
        const int pass = fromPreview ? 3 : kept.value_or(0) > 0 ? 1 : 2;
        db.execute("UPDATE files SET pass_faces = ? WHERE id = ?", {pass, fileId});
        // Staged here, where the new faces have their ids: a process that ends after the
        // commit has them put in place at the next start.
        for (const auto& list : {&out.updated, &out.inserted}) {
            for (const auto& [id, face] : *list) {
                try {
                    out.crops.write(paths_.faceURL(id), [&, face = face](const fs::path& to) { crops.link(face, to); });
                } catch (const std::exception&) {
                    // The face is kept without its picture.
                }
            }
        }
        return out;
    });

    for (const auto id : written.removed) fs::remove(paths_.faceURL(id), ignored);
    if (!written.removed.empty() || !written.updated.empty()) faceIndex_.reset();
    const auto placed = written.crops.place();
    std::vector<std::int64_t> pictured;
    for (const auto& list : {&written.updated, &written.inserted}) {
        for (const auto& [id, face] : *list) {
            const auto crop = paths_.faceURL(id);
            if (std::find(placed.destinations.begin(), placed.destinations.end(), crop) != placed.destinations.end()) {
                pictured.push_back(id);
            } else {
                // Without its picture, the face shows no older one.
                fs::remove(crop, ignored);
            }
        }
    }
    // Faces deleted since the write (all face data, or their file) lose the crops just made.
    if (!pictured.empty()) {
        const auto kept = pool_->read([&](Connection& db) {
            std::set<std::int64_t> out;
            for (const auto id : pictured) {
                if (db.fetchScalar<std::int64_t>("SELECT id FROM faces WHERE id = ?", {id})) out.insert(id);
            }
            return out;
        });
        for (const auto id : pictured) {
            if (!kept.contains(id)) fs::remove(paths_.faceURL(id), ignored);
        }
    }
    // A failure leaves the rest unplaced; the faces pass places them at its next batch.
    for (const auto& [id, face] : written.inserted) place(id, face->vector);
}

int Catalog::placeUnplacedFaces(int limit) {
    struct Unplaced {
        std::int64_t id;
        std::vector<float> vector;
    };
    const auto faces = pool_->read([&](Connection& db) {
        std::vector<Unplaced> out;
        db.forEach("SELECT id, vector FROM faces WHERE person_id IS NULL AND cluster IS NULL ORDER BY id LIMIT ?",
                   {limit}, [&](const Row& row) {
                       // A damaged vector matches nothing and founds a group of its own.
                       out.push_back({row.get<std::int64_t>("id"),
                                      FaceIndex::decode(row.get<BlobBytes>("vector")).value_or(std::vector<float>{})});
                   });
        return out;
    });
    for (const auto& face : faces) place(face.id, face.vector);
    return int(faces.size());
}

} // namespace pebblenook

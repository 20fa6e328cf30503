/*
 * Stores what a scene pass found for one file and puts its staged pictures in place. storeScenes
 * picks the tags with sceneTags, joins and trims the recognized text, then in one write
 * transaction checks that the file is still current and replaces its scene rows, its scene and
 * camera tags, the search row's tags and the scene text, and marks the pass. Only after that
 * commit does settleScenePictures place the new pictures and remove the ones they superseded.
 * scenes reads the rows back in time order.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace pebblenook {

namespace {

// A tag ready to store: scene words keep their best frame confidence, camera words get 1.0.
struct TagEntry {
    std::string word;
    double confidence = 0;
};

// Words seen in two frames or once with confidence, most frames first, then most
// confident; then the camera words not already listed.
std::vector<TagEntry> sceneTags(const SceneResult& result) {
    // Frame count and best confidence per word; a word missing from tagMax gets 0, so it is kept
    // only when seen in enough frames.
    struct Kept {
        std::string word;
        int frames = 0;
        float best = 0;
    };
    std::vector<Kept> kept;
    for (const auto& [word, frames] : result.tagCount) {
        const auto found = result.tagMax.find(word);
        const float best = found != result.tagMax.end() ? found->second : 0.0f;
        if (frames >= Catalog::sceneTagFrames || best >= Catalog::sceneTagConfidence) kept.push_back({word, frames, best});
    }
    // Stable, so ties keep tagCount's order. For example, A (3 frames, 0.4) and B (3 frames, 0.9)
    // sort as B then A, and both come before C (1 frame, 0.95).
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.frames != b.frames ? a.frames > b.frames : a.best > b.best;
    });
    // The limit applies to scene words only: camera words are appended after it, so the list can
    // grow past sceneTagLimit.
    if (kept.size() > Catalog::sceneTagLimit) kept.resize(Catalog::sceneTagLimit);
    std::vector<TagEntry> entries;
    for (const auto& k : kept) entries.push_back({k.word, double(k.best)});
    for (const auto& word : result.cameraTags) {
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const TagEntry& e) { return e.word == word; });
        if (!listed) entries.push_back({word, 1.0});
    }
    return entries;
}

// The separator goes in only once the output holds something, so empty leading parts add none.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// After the store's commit: the new pictures go in place, then the old ones that no new
// picture replaced go, found by the times the store replaced (the folder, which holds
// every picture of the drive, is not listed). Pictures placed for a row that went
// meanwhile, or for scenes another store replaced, go too.
void settleScenePictures(DatabasePool& pool, const CatalogPaths& paths, const FileRecord& file,
                         const std::vector<double>& oldTimes, StagedPictures& pictures) noexcept {
    namespace fs = std::filesystem;
    try {
        // A failed placement is only noted: the rows committed before this stay as they are.
        const auto placed = pictures.place();
        if (placed.failed > 0) {
            Diagnostics::shared().note("scenes: " + std::to_string(placed.failed) +
                                       (placed.failed == 1 ? " picture" : " pictures") + " not put in place (" +
                                       placed.error + "): " + file.path);
        }
        const auto isPlaced = [&](const fs::path& path) {
            return std::find(placed.destinations.begin(), placed.destinations.end(), path) != placed.destinations.end();
        };
        std::error_code ignored;
        // An old time that a new picture now occupies keeps the fresh file; every other old
        // picture is removed.
        for (const double t : oldTimes) {
            const auto old = paths.sceneURL(file.driveId, file.id, t);
            if (!isPlaced(old)) fs::remove(old, ignored);
        }
        // With nothing placed, there is nothing to check against the rows.
        if (placed.destinations.empty()) return;
        const auto current = pool.read([&](Connection& db) {
            std::vector<fs::path> kept;
            // When the row was replaced meanwhile, the list stays empty and every picture placed
            // here is removed below.
            if (!Catalog::isCurrent(db, file)) return kept;
            db.forEach("SELECT t FROM scenes WHERE file_id = ?", {file.id}, [&](const Row& row) {
                kept.push_back(paths.sceneURL(file.driveId, file.id, row.get<double>("t")));
            });
            return kept;
        });
        for (const auto& path : placed.destinations) {
            if (std::find(current.begin(), current.end(), path) == current.end()) fs::remove(path, ignored);
        }
    } catch (const std::exception&) {
        // The rows stand; a picture left over takes space until the file's are next replaced or removed.
    }
}

} // namespace

bool Catalog::storeScenes(const FileRecord& file, const SceneResult& result, StagedPictures pictures) {
    const auto fileId = file.id;

    const auto tags = sceneTags(result);
    auto text = joined(result.lines, "\n");
    // Checked by size, but cut at a grapheme boundary, so no character is split.
    if (text.size() > sceneTextLimit) text = graphemePrefix(text, std::int64_t(sceneTextLimit));
    // Decides the pass mark written below: 1 when anything was found, 2 when nothing was.
    const bool something = !result.scenes.empty() || !tags.empty() || !text.empty();

    std::vector<double> oldTimes;
    // The old times are read inside the same transaction, so they are exactly the scenes this
    // store replaces.
    const bool stored = pool_->write([&](Connection& db) {
        // A file changed since it was read gets nothing written, and its pictures are not settled.
        if (!isCurrent(db, file)) return false;
        oldTimes = db.fetchAll<double>("SELECT t FROM scenes WHERE file_id = ?", {fileId},
                                       [](const Row& row) { return row.at<double>(0); });
        db.execute("DELETE FROM scenes WHERE file_id = ?", {fileId});
        for (const auto& scene : result.scenes) {
            db.execute("INSERT OR REPLACE INTO scenes(file_id, t, tags, text) VALUES (?, ?, ?, ?)",
                       {fileId, scene.t, joined(scene.tags, ", "), scene.text});
        }
        // Only tags of the scene and camera sources are replaced; tags that other passes wrote
        // stay.
        db.execute("DELETE FROM tags WHERE file_id = ? AND source IN ('scene', 'camera')", {fileId});
        for (const auto& tag : tags) {
            const bool camera =
                std::find(result.cameraTags.begin(), result.cameraTags.end(), tag.word) != result.cameraTags.end();
            db.execute("INSERT OR IGNORE INTO tags(file_id, tag, confidence, source) VALUES (?, ?, ?, ?)",
                       {fileId, tag.word, tag.confidence, std::string(camera ? "camera" : "scene")});
        }
        std::vector<std::string> words;
        // The search row's tags are rebuilt from all of the file's tags, the most confident first.
        db.forEach("SELECT tag FROM tags WHERE file_id = ? ORDER BY confidence DESC", {fileId},
                   [&](const Row& row) { words.push_back(row.get<std::string>("tag")); });
        db.execute("UPDATE fts SET tags = ? WHERE rowid = ?", {joined(words, " "), fileId});
        if (!text.empty()) {
            // The parts other passes keep in the row stay as they are.
            db.execute("INSERT INTO text(file_id, content, source, chars) VALUES (?, ?, 'scene', ?)\n"
                       "ON CONFLICT(file_id) DO UPDATE SET content = excluded.content, source = 'scene', "
                       "chars = excluded.chars",
                       {fileId, text, graphemeCount(text)});
            refreshAVContent(db, fileId);
        }
        db.execute("UPDATE files SET pass_scene = ?, " + std::string(vectorAgainSQL) + " WHERE id = ?",
                   {something ? 1 : 2, fileId});
        return true;
    });
    // Pictures move only after the commit, so a transaction that fails leaves the old pictures in
    // place.
    if (stored) settleScenePictures(*pool_, paths_, file, oldTimes, pictures);
    return stored;
}

std::vector<SceneRow> Catalog::scenes(std::int64_t fileId) const {
    return pool_->read([&](Connection& db) {
        std::vector<SceneRow> rows;
        db.forEach("SELECT t, tags, text FROM scenes WHERE file_id = ? ORDER BY t", {fileId}, [&](const Row& row) {
            rows.push_back({row.get<double>("t"), row.get<std::string>("tags"), row.get<std::string>("text")});
        });
        return rows;
    });
}

} // namespace pebblenook

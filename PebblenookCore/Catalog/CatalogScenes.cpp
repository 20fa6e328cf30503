#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"

#include <algorithm>
#include <system_error>

namespace pebblenook {

namespace {

struct TagEntry {
    std::string word;
    double confidence = 0;
};

// Words seen in two frames or once with confidence, most frames first, then most
// confident; then the camera words not already listed.
std::vector<TagEntry> sceneTags(const SceneResult& result) {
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
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.frames != b.frames ? a.frames > b.frames : a.best > b.best;
    });
    if (kept.size() > Catalog::sceneTagLimit) kept.resize(Catalog::sceneTagLimit);
    std::vector<TagEntry> entries;
    for (const auto& k : kept) entries.push_back({k.word, double(k.best)});
    for (const auto& word : result.cameraTags) {
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const TagEntry& e) { return e.word == word; });
        if (!listed) entries.push_back({word, 1.0});
    }
    return entries;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The file's scene pictures, to be put in place by the write that stores the scenes; a
// picture that cannot be written is left out.
StagedPictures stageScenePictures(const CatalogPaths& paths, const FileRecord& file, const SceneResult& result) {
    StagedPictures staged(paths);
    for (const auto& scene : result.scenes) {
        if (!scene.image) continue;
        try {
            staged.write(*scene.image, paths.sceneURL(file.driveId, file.id, scene.t), Catalog::sceneImageQuality);
        } catch (...) {
        }
    }
    return staged;
}

// Removes the scene pictures the file has now.
void removeScenePictures(const CatalogPaths& paths, const FileRecord& file) {
    namespace fs = std::filesystem;
    const auto folder = paths.thumbs() / std::to_string(file.driveId);
    // The underscore keeps file 123's pictures safe from a clean-up of file 12.
    const auto prefix = std::to_string(file.id) + "_s";
    std::error_code error;
    std::vector<fs::path> old;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) old.push_back(it->path());
    }
    for (const auto& path : old) fs::remove(path, error);
}

} // namespace

bool Catalog::storeScenes(const FileRecord& file, const SceneResult& result) {
    auto pictures = stageScenePictures(paths_, file, result);
    const auto fileId = file.id;

    const auto tags = sceneTags(result);
    auto text = joined(result.lines, "\n");
    if (text.size() > sceneTextLimit) text = graphemePrefix(text, std::int64_t(sceneTextLimit));
    const bool something = !result.scenes.empty() || !tags.empty() || !text.empty();

    return pool_->write([&](Connection& db) {
        if (!isCurrent(db, file)) return false;
        removeScenePictures(paths_, file);
        pictures.place();
        db.execute("DELETE FROM scenes WHERE file_id = ?", {fileId});
        for (const auto& scene : result.scenes) {
            db.execute("INSERT OR REPLACE INTO scenes(file_id, t, tags, text) VALUES (?, ?, ?, ?)",
                       {fileId, scene.t, joined(scene.tags, ", "), scene.text});
        }
        db.execute("DELETE FROM tags WHERE file_id = ? AND source IN ('scene', 'camera')", {fileId});
        for (const auto& tag : tags) {
            const bool camera =
                std::find(result.cameraTags.begin(), result.cameraTags.end(), tag.word) != result.cameraTags.end();
            db.execute("INSERT OR IGNORE INTO tags(file_id, tag, confidence, source) VALUES (?, ?, ?, ?)",
                       {fileId, tag.word, tag.confidence, std::string(camera ? "camera" : "scene")});
        }
        std::vector<std::string> words;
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

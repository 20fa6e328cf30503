#include "PebblenookCore/Catalog/LeftoverPictures.hpp"

#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Database/DatabasePool.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

// Whose picture a destination is, by its name: <drive>/<file>.jpg (a preview),
// <file>_<index>.jpg (a video frame), <file>_s<milliseconds>.jpg (a scene), or a face
// crop faces/<face>.jpg (its id in fileId).
struct Owner {
    std::int64_t driveId = 0;
    std::int64_t fileId = 0;
    bool scene = false;
    bool face = false;
};

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<Owner> ownerOf(const CatalogPaths& paths, const fs::path& destination) {
    std::string name = destination.filename().string();
    if (!name.ends_with(".jpg")) return std::nullopt;
    name.resize(name.size() - 4);
    if (destination.parent_path() == paths.faces()) {
        const auto face = number(name);
        if (!face) return std::nullopt;
        return Owner{0, *face, false, true};
    }
    const auto drive = number(destination.parent_path().filename().string());
    if (!drive) return std::nullopt;
    const auto underscore = name.find('_');
    const auto file = number(std::string_view(name).substr(0, underscore));
    if (!file) return std::nullopt;
    Owner owner{*drive, *file, false, false};
    if (underscore != std::string::npos) {
        auto rest = std::string_view(name).substr(underscore + 1);
        owner.scene = rest.starts_with('s');
        if (owner.scene) rest.remove_prefix(1);
        if (!number(rest)) return std::nullopt;
    }
    return owner;
}

// A preview's write committed when its row says it is made; a scene's when the file's
// scan is recorded with a scene of the picture's time; a face crop's when its face is
// stored (face ids are never given twice). A crop that renews a face kept from a reading
// of stored previews also lands when that write did not commit: it shows the same face
// of the same file, and the file, still marked as read from previews, is read again.
bool committed(Connection& db, const CatalogPaths& paths, const fs::path& destination, const Owner& owner) {
    if (owner.face) return db.fetchScalar<std::int64_t>("SELECT 1 FROM faces WHERE id = ?", {owner.fileId}).has_value();
    const std::string column = owner.scene ? "pass_scene" : "pass_thumb";
    const auto recorded = db.fetchScalar<std::int64_t>(
        "SELECT 1 FROM files WHERE id = ? AND drive_id = ? AND " + column + " = 1", {owner.fileId, owner.driveId});
    if (!recorded || !owner.scene) return recorded.has_value();
    bool stored = false;
    db.forEach("SELECT t FROM scenes WHERE file_id = ?", {owner.fileId}, [&](const Row& row) {
        stored = stored || paths.sceneURL(owner.driveId, owner.fileId, row.get<double>("t")) == destination;
    });
    return stored;
}

} // namespace

void LeftoverPictures::settle(DatabasePool& pool, const CatalogPaths& paths) noexcept {
    try {
        const auto leftovers = StagedPictures::leftovers(paths);
        if (leftovers.empty()) {
            StagedPictures::removeLeftovers(paths);
            return;
        }
        std::vector<std::optional<Owner>> owners;
        for (const auto& leftover : leftovers) owners.push_back(ownerOf(paths, leftover.destination));
        const auto landed = pool.read([&](Connection& db) {
            std::vector<char> out(leftovers.size(), 0);
            for (std::size_t i = 0; i < leftovers.size(); ++i) {
                out[i] = owners[i] && committed(db, paths, leftovers[i].destination, *owners[i]);
            }
            return out;
        });
        std::vector<std::int64_t> again;
        for (std::size_t i = 0; i < leftovers.size(); ++i) {
            if (!landed[i]) continue;
            const bool preview = !owners[i]->scene && !owners[i]->face;
            if (StagedPictures::settle(leftovers[i]) == StagedPictures::Settled::refused && preview) {
                again.push_back(owners[i]->fileId);
            }
        }
        if (!again.empty()) {
            pool.write([&](Connection& db) {
                for (const auto id : again) {
                    db.execute("UPDATE files SET pass_thumb = 0 WHERE id = ? AND pass_thumb = 1", {id});
                }
            });
        }
        StagedPictures::removeLeftovers(paths);
    } catch (const std::exception&) {
        // All stays staged for the next start.
    }
}

} // namespace pebblenook

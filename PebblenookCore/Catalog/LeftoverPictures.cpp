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
// <file>_<index>.jpg (a video frame) or <file>_s<milliseconds>.jpg (a scene).
struct Owner {
    std::int64_t driveId = 0;
    std::int64_t fileId = 0;
    bool scene = false;
};

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<Owner> ownerOf(const fs::path& destination) {
    const auto drive = number(destination.parent_path().filename().string());
    std::string name = destination.filename().string();
    if (!drive || !name.ends_with(".jpg")) return std::nullopt;
    name.resize(name.size() - 4);
    const auto underscore = name.find('_');
    const auto file = number(std::string_view(name).substr(0, underscore));
    if (!file) return std::nullopt;
    Owner owner{*drive, *file, false};
    if (underscore != std::string::npos) {
        auto rest = std::string_view(name).substr(underscore + 1);
        owner.scene = rest.starts_with('s');
        if (owner.scene) rest.remove_prefix(1);
        if (!number(rest)) return std::nullopt;
    }
    return owner;
}

// A preview's write committed when its row says it is made; a scene's when the file's
// scan is recorded with a scene of the picture's time.
bool committed(Connection& db, const CatalogPaths& paths, const fs::path& destination, const Owner& owner) {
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
        for (const auto& leftover : leftovers) owners.push_back(ownerOf(leftover.destination));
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
            if (StagedPictures::settle(leftovers[i]) == StagedPictures::Settled::refused && !owners[i]->scene) {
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

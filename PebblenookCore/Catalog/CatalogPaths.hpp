#pragma once

#include <cstdint>
#include <filesystem>

namespace pebblenook {

// The catalogue root and every path under it. Builds names only: nothing is
// created and the disk is never looked at.
class CatalogPaths {
public:
    explicit CatalogPaths(std::filesystem::path root) : root_(std::move(root)) {}

    // The root the application uses: $PEBBLENOOK_CATALOG when set and not empty,
    // else the user's data folder plus "Pebblenook". Worked out on every call;
    // throws std::runtime_error when there is no such folder.
    static CatalogPaths defaultPaths();

    const std::filesystem::path& root() const noexcept { return root_; }
    std::filesystem::path database() const { return root_ / "catalog.sqlite"; }
    std::filesystem::path thumbs() const { return root_ / "thumbs"; }
    std::filesystem::path faces() const { return root_ / "faces"; }
    std::filesystem::path models() const { return root_ / "models"; }

    std::filesystem::path thumbURL(std::int64_t driveId, std::int64_t fileId) const;
    std::filesystem::path frameURL(std::int64_t driveId, std::int64_t fileId, int index) const;
    // The picture of the scene at `t` seconds, named by t in milliseconds (halves away from zero).
    std::filesystem::path sceneURL(std::int64_t driveId, std::int64_t fileId, double t) const;
    std::filesystem::path faceURL(std::int64_t faceId) const;

    bool operator==(const CatalogPaths&) const = default;

private:
    std::filesystem::path root_;
};

} // namespace pebblenook

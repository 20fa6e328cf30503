#pragma once

#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeSource.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace pebblenook {

// Volumes of folders alone: none mounted and none coming, so the disks plugged into
// the machine are never offered, attached or walked; folder drives work as usual.
// For a run that must not depend on the machine's disks (the application's own
// tests, through the environment variable `variable`).
class FolderVolumeSource final : public VolumeSource {
public:
    static constexpr const char* variable = "PEBBLENOOK_IGNORE_VOLUMES";

    void start(Callback, Callback) override {}
    void stop() override {}
    std::vector<std::filesystem::path> mountedURLs() override { return {}; }
    std::optional<VolumeInfo> probe(const std::filesystem::path&) override { return std::nullopt; }
    std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) override {
        return VolumeInfo::forFolder(folder);
    }
    bool isVolumeRoot(const std::filesystem::path&) override { return false; }
};

} // namespace pebblenook

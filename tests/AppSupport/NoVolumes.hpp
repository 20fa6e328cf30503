#pragma once

#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeSource.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace pebblenook::test {

// The test's own volumes: none mounted and none coming, so whatever disks the
// machine running the tests has cannot change an outcome. A fake because a
// test may not depend on the host's mounts.
class NoVolumes final : public VolumeSource {
public:
    void start(Callback, Callback) override {}
    void stop() override {}
    std::vector<std::filesystem::path> mountedURLs() override { return {}; }
    std::optional<VolumeInfo> probe(const std::filesystem::path&) override { return std::nullopt; }
    std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) override {
        return VolumeInfo::forFolder(folder);
    }
    bool isVolumeRoot(const std::filesystem::path&) override { return false; }
};

} // namespace pebblenook::test

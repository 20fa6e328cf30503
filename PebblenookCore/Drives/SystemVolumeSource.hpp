#pragma once

#include "PebblenookCore/Drives/VolumeMonitor.hpp"
#include "PebblenookCore/Drives/VolumeSource.hpp"

namespace pebblenook {

// The running system's volumes: the mount table and its monitor.
class SystemVolumeSource : public VolumeSource {
public:
    void start(Callback onMount, Callback onUnmount) override;
    void stop() override;
    std::vector<std::filesystem::path> mountedURLs() override { return VolumeInfo::mountedURLs(); }
    std::optional<VolumeInfo> probe(const std::filesystem::path& url) override { return VolumeInfo::probe(url); }
    std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) override {
        return VolumeInfo::forFolder(folder);
    }
    bool isVolumeRoot(const std::filesystem::path& url) override { return VolumeInfo::isVolumeRoot(url); }
    std::optional<std::filesystem::path> mountedElsewhere(std::uint64_t device,
                                                          const std::filesystem::path& besides) override;

private:
    VolumeMonitor monitor_;
};

} // namespace pebblenook

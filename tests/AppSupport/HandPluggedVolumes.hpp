#pragma once

#include "PebblenookCore/Drives/VolumeSource.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::test {

// Volumes the test plugs in and pulls out by hand, each one a folder of the test's with
// the facts the test gives it: a stand-in for the system's mounts, which a test cannot
// make and take away at will.
class HandPluggedVolumes final : public VolumeSource {
public:
    // An external volume at `folder` as a probe of a plugged-in card reports it.
    static VolumeInfo card(const std::filesystem::path& folder, const std::string& name,
                           const std::optional<std::string>& uuid);

    void start(Callback onMount, Callback onUnmount) override;
    void stop() override;
    std::vector<std::filesystem::path> mountedURLs() override;
    std::optional<VolumeInfo> probe(const std::filesystem::path& url) override;
    std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) override;
    bool isVolumeRoot(const std::filesystem::path& url) override;

    // Mounted; told to the drive manager when it has started, else found by its start.
    void plugIn(const VolumeInfo& volume);
    void unplug(const std::filesystem::path& url);

private:
    std::mutex lock_;
    std::map<std::filesystem::path, VolumeInfo> volumes_;
    Callback onMount_;
    Callback onUnmount_;
};

} // namespace pebblenook::test

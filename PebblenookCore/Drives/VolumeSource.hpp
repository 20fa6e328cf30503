#pragma once

#include "PebblenookCore/Drives/VolumeInfo.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pebblenook {

// Where the drive manager learns about volumes: what is mounted now, what comes
// and goes, and the facts of one volume or folder.
class VolumeSource {
public:
    using Callback = std::function<void(const std::filesystem::path&)>;

    virtual ~VolumeSource() = default;

    // Starts reporting mounts and unmounts; the callbacks may run on any thread.
    virtual void start(Callback onMount, Callback onUnmount) = 0;
    // No callback runs after this returns.
    virtual void stop() = 0;

    virtual std::vector<std::filesystem::path> mountedURLs() = 0;
    virtual std::optional<VolumeInfo> probe(const std::filesystem::path& url) = 0;
    virtual std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) = 0;
    virtual bool isVolumeRoot(const std::filesystem::path& url) = 0;
    // Where the file system on `device` is mounted whole now, other than at `besides`, as a volume
    // the source reports; none when nowhere. Reads no volume, so it cannot wait on one.
    virtual std::optional<std::filesystem::path> mountedElsewhere(std::uint64_t device,
                                                                  const std::filesystem::path& besides) {
        (void)device;
        (void)besides;
        return std::nullopt;
    }
};

} // namespace pebblenook

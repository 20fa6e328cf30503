#pragma once

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <filesystem>
#include <optional>

namespace pebblenook::platform {

// An exclusive lock held through a lock file (flock): one holder at a time, across
// processes. The kernel drops it with its holder, so a crashed process leaves
// nothing held. The holder's process id is written into the file for the others.
class FolderLock {
public:
    // Takes the lock at once, or answers none when another holds it. Creates the
    // file (and its folder) when missing; throws std::system_error when it cannot
    // be opened or locked for another reason.
    static std::optional<FolderLock> tryTake(const std::filesystem::path& file);
    // The process id the holder wrote; none when the file holds none.
    static std::optional<long> holder(const std::filesystem::path& file);

    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;

private:
    explicit FolderLock(FileDescriptor fd) : fd_(std::move(fd)) {}

    FileDescriptor fd_;
};

} // namespace pebblenook::platform

#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Catalog/JobHolds.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace pebblenook {

namespace platform {
class MountTable;
}

// One file of a background batch with its drive, both as the job query read them.
struct Job {
    // Keeps the file from other batches of its pass while this one holds it; not
    // part of what a job is, so equal jobs compare equal whoever holds them.
    struct HoldRef {
        std::shared_ptr<JobHolds::Hold> hold;
        bool operator==(const HoldRef&) const { return true; }
    };

    FileRecord file;
    Drive drive;
    HoldRef held{};

    // Called as the batch begins reading the file: false when the file was let go to
    // a later batch of the pass (its own ran on too long), which reads it instead.
    bool claim() const { return !held.hold || held.hold->claim(); }

    // The file on its mounted drive; none when the drive is not mounted or has no mount path.
    std::optional<std::filesystem::path> url() const { return file.url(drive); }

    // True when the file has disappeared from a drive that is still there. A drive's
    // mount folder can outlive its mount as an empty folder, so a drive counts as
    // there only while the mount table lists a mount at its mount path (a folder
    // drive: while its folder exists).
    static bool gone(const std::optional<std::filesystem::path>& url, const Drive& drive);
    static bool gone(const std::optional<std::filesystem::path>& url, const Drive& drive,
                     const platform::MountTable& mounts);
    // The drive marked mounted is still there by the same test; a read that failed on
    // a drive that is no longer there says nothing about the file.
    static bool driveThere(const Drive& drive, const platform::MountTable& mounts);

    bool operator==(const Job&) const = default;
};

} // namespace pebblenook

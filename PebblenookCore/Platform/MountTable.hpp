#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::platform {

// The kernel's table of mounts as /proc/self/mountinfo lists it.
class MountTable {
public:
    struct Entry {
        int mountId = 0;
        int parentId = 0;
        unsigned major = 0;
        unsigned minor = 0;
        std::string root;            // the folder of the file system mounted here
        std::filesystem::path mountPoint;
        std::string mountOptions;
        std::string fileSystemType;  // e.g. "ext4", "fuseblk", "cifs"
        std::string source;          // e.g. "/dev/sdb1", "//server/share"
        std::string superOptions;

        // Mounted read-only ("ro" among the per-mount or the file system's options).
        bool isReadOnly() const;
        // The file system's own root is mounted here, not a folder inside it bound to a mount
        // point of its own. A btrfs subvolume mounted apart (subvol=) is such a folder: the
        // table cannot tell it from the subvolume's folder bound by hand.
        bool mountsWholeFileSystem() const;
        // The folder of the file system that `path`, at or beneath the mount point, leads to:
        // the root field joined with the path below the mount point. None when `path` is not
        // at or beneath the mount point.
        std::optional<std::string> folderOf(const std::filesystem::path& path) const;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::string_view defaultPath = "/proc/self/mountinfo";

    // Reads the table; an unreadable file gives an empty table.
    static MountTable read(const std::filesystem::path& file = std::filesystem::path(defaultPath));
    // Parses mountinfo text; malformed lines are skipped.
    static MountTable parse(std::string_view text);

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The topmost mount whose mount point is exactly `path` (the last one listed wins).
    std::optional<Entry> entryAt(const std::filesystem::path& path) const;
    // The mount that holds `path`: the entry with the longest mount point that is a prefix of it.
    std::optional<Entry> entryContaining(const std::filesystem::path& path) const;

private:
    std::vector<Entry> entries_;
};

} // namespace pebblenook::platform

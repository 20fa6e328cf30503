#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace pebblenook::platform {

// Lists folders beneath one root without following symbolic links and without
// leaving the root: every folder is opened relative to the root's descriptor,
// and every child's facts are read relative to its folder's descriptor.
class DirectoryReader {
public:
    enum class Type { directory, regular, symlink, other, unknown };

    struct Entry {
        std::string name;
        Type type = Type::unknown;
        // False when the child's facts could not be read; `type` then is what the
        // listing itself said (`unknown` when it said nothing) and the rest is 0.
        bool factsRead = false;
        std::int64_t size = 0;
        double modified = 0;  // seconds since 1970, 0 when unknown
        double created = 0;   // birth time, 0 when the file system keeps none
        std::uint64_t device = 0;
    };

    // Opens the root; throws std::filesystem::filesystem_error when it cannot.
    explicit DirectoryReader(const std::filesystem::path& root);
    virtual ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // The direct children of the folder at `relative` ('' for the root), hidden
    // names (a leading ".") and children gone since the listing left out, in no
    // particular order. Sets `error` and returns nothing when the folder cannot be listed.
    virtual std::vector<Entry> list(std::string_view relative, std::error_code& error) const;

    std::uint64_t rootDevice() const noexcept { return rootDevice_; }
    // The mount the root was opened through, as /proc/self/mountinfo numbers it; none when
    // the kernel does not say.
    std::optional<std::uint64_t> rootMount() const noexcept { return rootMount_; }

    // Clear while the drive is still there: `rootPath` leads to the file system
    // the reader opened, and the root can still be listed. Otherwise the error
    // that says why (ENODEV when another file system, or none, is mounted there now).
    virtual std::error_code probeRoot(const std::filesystem::path& rootPath) const;

protected:
    // The system calls that can fail beneath a listing, apart so that tests can inject
    // their failures. Both return -1 and set errno on failure, like the calls themselves.
    virtual int readFacts(int folderFd, const char* name, struct statx& facts) const;
    virtual int openBeneath(int rootFd, const char* relative) const;

private:
    int openFolder(std::string_view relative) const;

    int rootFd_ = -1;
    std::uint64_t rootDevice_ = 0;
    std::optional<std::uint64_t> rootMount_;
    // Cleared once the kernel turns down openat2 for good (too old, or filtered out).
    mutable std::atomic<bool> useOpenat2_{true};
};

} // namespace pebblenook::platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pebblenook::platform {

// Lists folders beneath one root without following symbolic links and without
// leaving the root: every folder is opened relative to the root's descriptor,
// and every child's facts are read relative to its folder's descriptor.
class DirectoryReader {
public:
    enum class Type { directory, regular, symlink, other };

    struct Entry {
        std::string name;
        Type type = Type::other;
        bool factsRead = false;  // false: the child's facts could not be read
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
    // names (a leading ".") left out, in no particular order. Sets `error` and
    // returns nothing when the folder cannot be listed.
    virtual std::vector<Entry> list(std::string_view relative, std::error_code& error) const;

    std::uint64_t rootDevice() const noexcept { return rootDevice_; }

private:
    int openFolder(std::string_view relative) const;

    int rootFd_ = -1;
    std::uint64_t rootDevice_ = 0;
};

} // namespace pebblenook::platform

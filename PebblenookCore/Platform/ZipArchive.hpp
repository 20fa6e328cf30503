#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace pebblenook::platform {

// A zip file opened read-only with libzip, for documents that are zips of XML parts.
// One instance serves one thread at a time.
class ZipArchive {
public:
    // Throws std::runtime_error when the file is no readable zip.
    explicit ZipArchive(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    struct Entry {
        std::string bytes;
        // The entry inflates to more than the bytes asked for; `bytes` holds their first part.
        bool cut = false;
    };

    // The entry named `name` inflated, at most `maxBytes` of it whatever its header
    // claims, so a small zip cannot make us hold gigabytes. None when there is no such
    // entry or it cannot be inflated (damaged, encrypted, unknown method).
    std::optional<Entry> read(std::string_view name, std::size_t maxBytes) const;

    // The same entry a piece at a time, each handed to `take` as it is inflated,
    // until `take` answers false or `maxBytes` are given. False when there is no
    // such entry or it cannot be inflated, also when that shows only midway.
    bool inflate(std::string_view name, std::size_t maxBytes,
                 const std::function<bool(std::string_view piece)>& take) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, Closer> archive_;
};

} // namespace pebblenook::platform

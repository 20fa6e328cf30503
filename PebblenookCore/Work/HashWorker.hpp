#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace pebblenook {

// The "hashes" pass: a short content fingerprint for every file that could have
// a copy (at least DuplicatePolicy::minimumSize bytes, its exact size shared by
// another catalogued file), largest first, read from the file in three windows.
class HashWorker : public Worker {
public:
    static constexpr std::int64_t windowBytes = 65536;
    // Files up to this size are read whole.
    static constexpr std::int64_t wholeFileBytes = 3 * windowBytes;
    static constexpr std::size_t fingerprintDigits = 32;

    // Reads the fingerprint of the file at a path for its catalogued size.
    using Sampler = std::function<std::string(const std::filesystem::path&, std::int64_t)>;
    using MountReader = std::function<platform::MountTable()>;

    explicit HashWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics = Diagnostics::shared(),
                        MountReader mounts = defaultMounts, Sampler sampler = sampleHash);

    std::string name() const override { return "hashes"; }
    // Counts the files found on their drive (fingerprinted or unreadable) and the
    // files gone from a drive that is still there. Throws when the job query or
    // the marking of a file as unreadable fails.
    int runBatch(int limit, std::stop_token stop) override;

    // SHA-256 over the decimal `size`, "|", and the bytes at 0, size / 2 - 32768 and
    // size - 65536 (65536 each), or the whole file when `size` is at most 196608;
    // the first 32 hexadecimal digits. `size` is the catalogued size: a window cut
    // short by a file that shrank is an error, as is a file that cannot be opened or read.
    static std::string sampleHash(const std::filesystem::path& url, std::int64_t size);

private:
    static platform::MountTable defaultMounts() { return platform::MountTable::read(); }
    void markUnreadable(const FileRecord& file);

    std::shared_ptr<Catalog> catalog_;
    Diagnostics& diagnostics_;
    MountReader mounts_;
    Sampler sampler_;
};

} // namespace pebblenook

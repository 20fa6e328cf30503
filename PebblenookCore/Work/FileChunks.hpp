#pragma once

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pebblenook {

// A regular file read front to back a piece at a time, for readers whose memory
// must stay the same however large the file is.
class FileChunks {
public:
    static constexpr std::size_t chunkBytes = std::size_t(64) << 10;

    // None when `file` is no regular file (a pipe or device is never waited on) or
    // cannot be opened. At most `maxBytes` of it are read in all.
    static std::optional<FileChunks> open(const std::filesystem::path& file, std::size_t maxBytes);

    // The next piece, valid until the next call; empty at the end of the file or of
    // `maxBytes`; none when the read fails.
    std::optional<std::string_view> next();
    // Reading stopped at `maxBytes` with more of the file left.
    bool cut() const { return cut_; }

private:
    FileChunks(platform::FileDescriptor fd, std::size_t maxBytes);

    platform::FileDescriptor fd_;
    std::vector<char> buffer_;
    std::size_t left_;
    bool cut_ = false;
};

} // namespace pebblenook

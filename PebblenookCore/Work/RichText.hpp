#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// The plain text of rich-text documents: an RTF file, or an RTFD bundle (a folder
// holding TXT.rtf beside its attachments). Pictures, objects, fonts, styles, headers,
// footers and field instructions are left out; field results are kept.
class RichText {
public:
    // The most bytes of a file read; the file is read a piece at a time.
    static constexpr std::size_t maxSourceBytes = std::size_t(64) << 20;
    // Groups are held this deep; deeper ones are only counted.
    static constexpr std::size_t maxGroupDepth = 1024;

    // The text of an ".rtf" file or ".rtfd" folder as UTF-8, at most about `maxBytes`
    // bytes of it. None when it cannot be read, is no regular file or is not RTF.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes);
    // The same for RTF source held in memory.
    static std::optional<std::string> plain(std::string_view rtf, std::size_t maxBytes);

    RichText() = delete;
};

} // namespace pebblenook

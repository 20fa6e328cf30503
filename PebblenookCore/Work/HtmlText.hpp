#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// The visible text of a web page, read with libxml2's forgiving HTML parser: no
// network access, nothing of the head, scripts, styles or templates, white space
// collapsed as a browser would, a line for each block.
class HtmlText {
public:
    // The most bytes of a file parsed.
    static constexpr std::size_t maxSourceBytes = std::size_t(32) << 20;

    // None when the file cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes);
    // The text of the page in `html`, at most about `maxBytes` bytes of it.
    static std::string plain(std::string_view html, std::size_t maxBytes);

    HtmlText() = delete;
};

} // namespace pebblenook

#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pebblenook {

// The visible text of a web page, read with libxml2's forgiving HTML parser: no
// network access, nothing of the head, scripts, styles or templates, white space
// collapsed as a browser would, a line for each block. The page is parsed as it is
// read and no tree is built: reading stops once `maxBytes` of text are held.
class HtmlText {
public:
    // The most bytes of a file parsed.
    static constexpr std::size_t maxSourceBytes = std::size_t(32) << 20;
    // Elements left open deeper than this end the reading, with the text before them.
    static constexpr std::size_t maxDepth = std::size_t(1) << 16;

    // None when the file cannot be read or is no regular file.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes,
                                           std::stop_token stop = {});
    // The text of the page in `html`, at most about `maxBytes` bytes of it.
    static std::string plain(std::string_view html, std::size_t maxBytes);

    HtmlText() = delete;
};

} // namespace pebblenook

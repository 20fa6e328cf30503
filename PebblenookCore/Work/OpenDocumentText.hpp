#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace pebblenook {

// The text of an OpenDocument text document (".odt"): the office:text of
// content.xml, a line for each paragraph and heading, tracked deletions and
// annotations left out.
class OpenDocumentText {
public:
    // At most about `maxBytes` bytes of it; none when the file is no such document.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes,
                                           std::stop_token stop = {});

    OpenDocumentText() = delete;
};

} // namespace pebblenook

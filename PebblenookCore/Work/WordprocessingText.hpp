#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace pebblenook {

// The text of an Office Open XML word-processor document (".docx"): the body of
// word/document.xml, a line for each paragraph, deleted revisions left out.
class WordprocessingText {
public:
    // At most about `maxBytes` bytes of it; none when the file is no such document.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes,
                                           std::stop_token stop = {});

    WordprocessingText() = delete;
};

} // namespace pebblenook

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace pebblenook {

// The text layer of a PDF, page after page.
class PdfText {
public:
    // Pages read at most, however little text they hold.
    static constexpr int maxPages = 200;

    // Each page's text followed by a line feed (a page without text adds nothing), up
    // to maxPages pages and no further page once `maxChars` characters are held. None
    // when the file is no readable PDF. After `stop` no further page is read.
    static std::optional<std::string> read(const std::filesystem::path& file, std::int64_t maxChars,
                                           std::stop_token stop = {});

    PdfText() = delete;
};

} // namespace pebblenook

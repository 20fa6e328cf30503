#include "PebblenookCore/Work/PdfText.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/PdfDocument.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pebblenook {

std::optional<std::string> PdfText::read(const std::filesystem::path& file, std::int64_t maxChars,
                                         std::stop_token stop) {
    std::unique_ptr<platform::PdfDocument> document;
    try {
        document = std::make_unique<platform::PdfDocument>(file);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    std::string text;
    std::int64_t chars = 0;
    const int pages = std::min(document->pageCount(), maxPages);
    for (int page = 0; page < pages && chars < maxChars && !stop.stop_requested(); ++page) {
        auto pageText = document->pageText(page);
        // poppler ends a page with line breaks and a form feed; a page of only those holds no text.
        pageText.erase(pageText.find_last_not_of(" \t\r\n\f") + 1);
        if (pageText.empty()) continue;
        text += pageText;
        text += '\n';
        chars += graphemeCount(pageText) + 1;
    }
    return text;
}

} // namespace pebblenook

#include "PebblenookCore/Platform/SystemWordList.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <algorithm>
#include <fstream>

namespace pebblenook::platform {

namespace {

bool isLowerCase(std::string_view line) {
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::none_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return UnicodeText::lowercased(line) == line;
}

} // namespace

const SystemWordList& SystemWordList::shared() {
    // Never destroyed: a search may still be building its vocabulary as the process exits.
    static const auto* const list = new SystemWordList(std::filesystem::path(systemFile));
    return *list;
}

SystemWordList::SystemWordList(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Possessives ("pixel's") never meet a word cut at its punctuation.
        if (line.empty() || line.find('\'') != std::string::npos || !isLowerCase(line)) continue;
        words_.push_back(line);
    }
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    words_.shrink_to_fit();
}

bool SystemWordList::holdsLowerCase(std::string_view word) const {
    return std::binary_search(words_.begin(), words_.end(), word, std::less<>());
}

} // namespace pebblenook::platform

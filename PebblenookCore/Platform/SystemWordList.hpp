#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::platform {

// The ordinary words of the language after the system's word list (one word a
// line, names capitalised), which tells a word such as "pixel" from a name such
// as "iPhone". Immutable once read; any thread may ask.
class SystemWordList {
public:
    // Debian's wamerican, a dependency of the package.
    static constexpr std::string_view systemFile = "/usr/share/dict/american-english";

    // The system's list, read on first use and kept for the life of the process.
    static const SystemWordList& shared();

    // The words of this file; a missing or unreadable file gives an empty list.
    explicit SystemWordList(const std::filesystem::path& file);

    // Whether the list holds the word written in lower case: "pixel" and "canon"
    // are held, "iphone" (listed only as "iPhone") and "coolpix" are not.
    bool holdsLowerCase(std::string_view word) const;
    // True when the file held no word (it is missing or unreadable).
    bool empty() const noexcept { return words_.empty(); }

private:
    // Sorted.
    std::vector<std::string> words_;
};

} // namespace pebblenook::platform

#include "PebblenookCore/Drives/Fingerprint.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/Sha256.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace pebblenook::Fingerprint {

namespace {

// Folders that file systems and other systems keep at a volume's root by themselves.
constexpr std::array<std::string_view, 8> systemNames = {
    ".Spotlight-V100", ".Trashes",       ".fseventsd",      ".DS_Store", ".TemporaryItems",
    "System Volume Information", "$RECYCLE.BIN", ".DocumentRevisions-V100",
};

// Names that a file system or a desktop makes on every volume by itself: unrelated drives share
// them, so they say nothing about which drive a volume is. They stay in the stored names and the
// fingerprint (ignore keys are made from it); only the similarity leaves them out.
constexpr std::array<std::string_view, 5> everyVolumeNames = {
    "lost+found", ".Trash", ".Trashes", "System Volume Information", "$RECYCLE.BIN",
};
constexpr std::string_view trashPrefix = ".Trash-";  // followed by the user's number

bool madeOnEveryVolume(std::string_view name) {
    return name.starts_with(trashPrefix) ||
           std::find(everyVolumeNames.begin(), everyVolumeNames.end(), name) != everyVolumeNames.end();
}

std::vector<std::string> asSet(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Of two sorted lists without duplicates; 1.0 when both are empty.
double jaccard(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    if (left.empty() && right.empty()) return 1.0;
    std::size_t shared = 0;
    for (auto l = left.begin(), r = right.begin(); l != left.end() && r != right.end();) {
        if (*l < *r) {
            ++l;
        } else if (*r < *l) {
            ++r;
        } else {
            ++shared, ++l, ++r;
        }
    }
    const std::size_t total = left.size() + right.size() - shared;
    return double(shared) / double(total);
}

} // namespace

std::vector<std::string> topLevel(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> keyed;  // (sort key, name)
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto raw = it->path().filename().string();
        if (raw.empty() || raw.front() == '.') continue;  // hidden
        if (std::find(systemNames.begin(), systemNames.end(), raw) != systemNames.end()) continue;
        // Names that are not UTF-8 are kept as readable text so they can be stored and compared.
        auto name = validUTF8(raw);
        auto key = composedNFC(name);  // UTF-8 byte order is scalar-value order
        keyed.emplace_back(std::move(key), std::move(name));
    }
    if (error) return {};  // a listing that fails part-way counts as unreadable
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return names;
}

std::string make(std::string_view filesystem, std::int64_t totalBytes, const std::vector<std::string>& topLevel) {
    std::string message(filesystem);
    message += std::to_string(totalBytes);
    for (std::size_t i = 0; i < topLevel.size(); ++i) {
        if (i > 0) message += '\n';
        message += topLevel[i];
    }

    platform::Sha256 digest;
    digest.update(message);
    return platform::Sha256::hex(digest.finish(), length);
}

double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const auto left = asSet(a);
    const auto right = asSet(b);
    auto ownLeft = left;
    auto ownRight = right;
    std::erase_if(ownLeft, madeOnEveryVolume);
    std::erase_if(ownRight, madeOnEveryVolume);
    // Two roots with nothing of their own (a fresh card, an empty stick) compare as they stand.
    if (ownLeft.empty() && ownRight.empty()) return jaccard(left, right);
    return jaccard(ownLeft, ownRight);
}

} // namespace pebblenook::Fingerprint

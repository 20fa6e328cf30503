#pragma once

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Search/MediaWord.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pebblenook {

// The structured conditions of a search. Empty, absent and false values set no
// condition: a default value matches every file.
struct SearchFilters {
    // The file's drive is one of these.
    std::set<std::int64_t> driveIds;
    std::set<FileKind> kinds;
    // Lower case, without the dot; '' selects files without an extension.
    std::set<std::string> exts;
    // Calendar years of the modification date, in local time.
    std::set<int> years;
    // Text anywhere in the lower-cased relative path; '' counts as absent.
    std::optional<std::string> folderPrefix;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    bool mountedOnly = false;
    // True: only files with extracted text; false: only files without.
    std::optional<bool> hasText;
    // At or after this instant.
    std::optional<Date> modifiedAfter;
    // Strictly before this instant.
    std::optional<Date> modifiedBefore;
    // Exact camera and format choices, every one must hold.
    std::vector<MediaWord::What> media;
    // Typed camera and format words: each holds by its condition or by the file name.
    std::vector<MediaWord> mediaWords;
    // Every one of these people has been seen in the file.
    std::set<std::int64_t> personIds;
    // The filters contradict each other and match nothing.
    bool impossible = false;

    bool operator==(const SearchFilters&) const = default;
};

} // namespace pebblenook

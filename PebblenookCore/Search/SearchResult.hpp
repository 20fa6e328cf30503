#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pebblenook {

// One hit of a search as the result views show it.
struct SearchResult {
    FileRecord file;
    // The drive that holds the file, as read at the start of the search.
    Drive drive;
    // Fused and boosted; higher is better.
    double score = 0;
    // Why the file was found: "filename", a snippet, "path", "filter", "similar" or a moment.
    std::string why;
    // Seconds into the clip where the hit was seen or heard.
    std::optional<double> sceneTime;
    // A one-line summary of the file's camera and format facts.
    std::optional<std::string> mediaLine;

    SearchResult(FileRecord file, Drive drive, double score, std::string why)
        : file(std::move(file)), drive(std::move(drive)), score(score), why(std::move(why)) {}

    // Results for the same file share their id.
    std::int64_t id() const noexcept { return file.id; }

    bool operator==(const SearchResult&) const = default;
};

} // namespace pebblenook

template <>
struct std::hash<pebblenook::SearchResult> {
    std::size_t operator()(const pebblenook::SearchResult& result) const noexcept;
};

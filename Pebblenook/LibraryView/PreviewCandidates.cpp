/*
 * Turns a folder's entries into preview candidates, one for each file, keeping their order and
 * skipping directories. Drives are indexed by id first, so each file finds its drive with a single
 * lookup. A file on a mounted drive gets its own path. If there is no path, a file with passThumb
 * 1 gets its stored thumbnail path.
 */
#include "Pebblenook/LibraryView/PreviewCandidates.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>

namespace pebblenook::app {

std::vector<PreviewCandidates::Candidate> PreviewCandidates::of(const std::vector<FileRecord>& entries,
                                                                const std::vector<Drive>& drives,
                                                                const CatalogPaths& paths, std::int64_t selected) {
    std::unordered_map<std::int64_t, const Drive*> byId;
    for (const Drive& drive : drives) byId.emplace(drive.id, &drive);
    std::vector<Candidate> candidates;
    candidates.reserve(entries.size());
    for (const FileRecord& file : entries) {
        if (file.isDir) continue;
        std::optional<std::filesystem::path> url;
        if (const auto drive = byId.find(file.driveId); drive != byId.end() && drive->second->isMounted) {
            url = file.url(*drive->second);
            if (url && file.id == selected) {
                std::error_code error;
                // This non-throwing overload also returns false when the check fails, so an
                // unreadable path is treated like a missing one.
                if (!std::filesystem::exists(*url, error)) url.reset();
            }
        }
        if (!url && file.passThumb == 1) url = paths.thumbURL(file.driveId, file.id);
        candidates.push_back({file.id, std::move(url), QString::fromStdString(file.name)});
    }
    return candidates;
}

} // namespace pebblenook::app

#pragma once

#include "Pebblenook/AppModel/PreviewCandidate.hpp"
#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace pebblenook::app {

// What the preview window may show for the files of a folder, in folder order: the
// file itself on a mounted drive, else its stored preview, else nothing. Only the
// selected file is looked for on disk; a missing one falls back to its preview.
struct PreviewCandidates {
    using Candidate = PreviewCandidate;

    static std::vector<Candidate> of(const std::vector<FileRecord>& entries, const std::vector<Drive>& drives,
                                     const CatalogPaths& paths, std::int64_t selected);

    PreviewCandidates() = delete;
};

} // namespace pebblenook::app

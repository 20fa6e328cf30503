#pragma once

#include "PebblenookCore/Catalog/DriveWork.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace pebblenook {

// One background pass as every part of the system names it: the worker's name,
// the pass column of the files table, the counts of `DriveWork` and the words the
// interface shows. The single table of passes; nothing else spells them out.
struct BackgroundPass {
    using Count = std::int64_t DriveWork::*;

    std::string_view name;
    // The pass column of files, '' for the passes that work from `pkg` and `hash`.
    std::string_view column;
    // The partial index through which its job query finds the files still to do.
    std::string_view index;
    // The clause the pass's job query selects its files with ('' when it has a query of its own).
    std::string_view jobClause;
    bool needsMount = true;
    // The drive's pending count, and the count it is a share of; the total is empty
    // for passes that show no percentage.
    Count pending = nullptr;
    Count total = nullptr;
    std::string_view words;

    static const BackgroundPass sizes, thumbnails, meta, hashes, text, ocr, tags, embeddings, scenes, speech, faces;
    // In the order of the background loop's workers.
    static const std::array<const BackgroundPass*, 11> all;

    // The pass with this worker name, or null.
    static const BackgroundPass* named(std::string_view name);
    // The pass that owns this column of files, or null.
    static const BackgroundPass* withColumn(std::string_view column);
};

} // namespace pebblenook

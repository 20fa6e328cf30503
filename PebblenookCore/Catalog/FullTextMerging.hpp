#pragma once

#include "PebblenookCore/Database/DatabasePool.hpp"

namespace pebblenook {

// The full-text index's merging of its segments, held back while a walk writes a drive's
// rows. Each batch of rows becomes a segment, and by default every few segments of a size
// are merged into a larger one as they come, so that each row is written out again once
// for every such step; held back, the segments of the walk are merged once, when it ends.
// The number of segments is still bounded meanwhile, for the searches that run during the
// walk. Search results do not depend on how the index is split into segments.
class FullTextMerging {
public:
    // Holds merging back, in one transaction.
    static void pause(DatabasePool& pool);
    // When merging is held back, merges a step of what was left as it would have been
    // merged, in one transaction, and once nothing is left brings back the usual merging;
    // false when merging was not held back. Held back until the last step, so a step cut
    // short leaves the rest for later.
    static bool resumeStep(DatabasePool& pool);
    // Every step, so other writers get their turn in between.
    static void resume(DatabasePool& pool);
    static bool paused(Connection& db);
};

} // namespace pebblenook

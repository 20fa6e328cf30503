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
    // When merging is held back, brings back the usual merging and merges what was left
    // as it would have been merged, a step per transaction, so other writers get their
    // turn in between. Opening the catalogue does it too, after a walk that never ended.
    static void resume(DatabasePool& pool);
    static bool paused(Connection& db);
};

} // namespace pebblenook

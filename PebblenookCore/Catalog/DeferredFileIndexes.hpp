#pragma once

#include "PebblenookCore/Database/DatabasePool.hpp"

namespace pebblenook {

// The costliest secondary indexes of files, left out while a drive's first walk fills an
// empty catalogue: its rows are then written without keeping them up to date row by row,
// and each is built once, in order, when the walk ends.
class DeferredFileIndexes {
public:
    // When the catalogue holds no file at all and nothing is deferred yet, drops the
    // folder index of files and those made after it, and notes how to build them again,
    // in one transaction; true when it did.
    static bool defer(DatabasePool& pool);
    // Builds every noted index again, one per transaction, so other writers get their
    // turn in between. Opening the catalogue does it too, after a walk that never ended.
    static void restore(DatabasePool& pool);
};

} // namespace pebblenook

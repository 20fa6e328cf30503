#pragma once

#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Database/DatabasePool.hpp"

#include <cstdint>
#include <functional>

namespace pebblenook {

// The costliest secondary indexes of files, left out while a drive's first walk fills an
// empty catalogue: its rows are then written without keeping them up to date row by row,
// and each is built once, in order, when the walk ends (see FirstWalkHold).
class DeferredFileIndexes {
public:
    // When the catalogue holds no file at all and nothing is deferred yet, drops the
    // folder index of files and those made after it, and notes how to build them again,
    // in one transaction; true when it did.
    static bool defer(DatabasePool& pool);
    // Builds the first noted index after the one noted as `after` (0 for the first of
    // all), in one transaction, and moves `after` to it; false when none is left. Throws
    // the database error, with `after` already past the index that failed, which stays
    // noted for a later try. A build can take seconds: `giveWay`, when given, is asked
    // every fraction of a millisecond meanwhile, and when it answers true the build is
    // rolled back at once and its error thrown with `after` left as it was (givenWay).
    static bool restoreNext(DatabasePool& pool, std::int64_t& after, const std::function<bool()>& giveWay = {});
    // Whether restoreNext's error is that of a build that gave way.
    static bool givenWay(const DatabaseError& error) noexcept;
    // Builds every noted index again, one per transaction, so other writers get their
    // turn in between. Throws the first failure.
    static void restore(DatabasePool& pool);
    // Whether an index is noted to be built.
    static bool pending(Connection& db);
};

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"

namespace pebblenook {

class DatabasePool;

// The pictures processes that ended left staged (StagedPictures), settled when the
// catalogue opens: a picture whose write committed (its preview recorded as made, its
// scene or its face stored) goes in place, the rest goes. A preview that cannot be put in place, or
// that a process noted as not placed, is made again.
class LeftoverPictures {
public:
    // Never throws: when the rows cannot be read or written, all stays for the next start.
    static void settle(DatabasePool& pool, const CatalogPaths& paths) noexcept;
};

} // namespace pebblenook

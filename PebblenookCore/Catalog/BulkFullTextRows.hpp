#pragma once

#include "PebblenookCore/Database/Connection.hpp"

#include <cstdint>

namespace pebblenook {

// The full-text rows of the files a walk has just written, added in bulk. Each full-text
// row written fires the token-count log's triggers, and each firing runs statements of its
// own (the log's counter among them) for that one row; here the log entries are written
// instead by one statement for all of them, the same entries in the same order, and the
// log is trimmed as its trigger would have trimmed it.
class BulkFullTextRows {
public:
    // Adds the full-text row of every file whose id is above `afterId`, in id order, inside
    // the caller's transaction; gives how many.
    static std::int64_t add(Connection& db, std::int64_t afterId);
};

} // namespace pebblenook

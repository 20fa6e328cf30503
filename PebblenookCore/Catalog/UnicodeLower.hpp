#pragma once

namespace pebblenook {

class Connection;

// SQLite's own lower() folds only ASCII letters, so a lower-cased "über" typed by
// the user would never meet "Über" in a path. This replaces lower() on a
// connection with the full Unicode lower-case mapping.
class UnicodeLower {
public:
    static void install(Connection& connection);
};

} // namespace pebblenook

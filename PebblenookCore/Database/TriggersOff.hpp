#pragma once

#include "PebblenookCore/Database/Connection.hpp"

namespace pebblenook {

// No trigger runs on the connection while it lives: each statement prepared meanwhile is
// compiled without them, and SQLite prepares again whatever was prepared before. For a
// writer that does in bulk what the triggers would do row by row, inside its transaction;
// other connections are not affected.
class TriggersOff {
public:
    explicit TriggersOff(Connection& db);
    ~TriggersOff();
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    Connection& db_;
    int before_ = 1;
};

} // namespace pebblenook

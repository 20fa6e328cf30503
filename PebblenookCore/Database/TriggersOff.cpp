#include "PebblenookCore/Database/TriggersOff.hpp"

#include <sqlite3.h>

namespace pebblenook {

TriggersOff::TriggersOff(Connection& db) : db_(db) {
    // -1 only asks; the answer is the state after the call.
    int rc = sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &before_);
    if (rc == SQLITE_OK) rc = sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    if (rc != SQLITE_OK) db_.fail(rc, "turning triggers off");
}

TriggersOff::~TriggersOff() { sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, before_, nullptr); }

} // namespace pebblenook

#include "Support/HeldIndexBuild.hpp"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace pebblenook::test {

namespace {

std::int64_t count(Catalog& catalog, const char* sql) {
    return catalog.pool().read([&](Connection& db) { return db.fetchScalar<std::int64_t>(sql).value_or(0); });
}

} // namespace

HeldIndexBuild::HeldIndexBuild(Catalog& catalog) {
    catalog.pool().write([](Connection& db) {
        db.execute("CREATE TABLE held_rows(x)");
        db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
                   "INSERT INTO held_rows SELECT x FROM n");
        db.execute("UPDATE deferred_indexes SET rowid = rowid + 1 + (SELECT count(*) FROM deferred_indexes)");
        db.execute("INSERT INTO deferred_indexes(rowid, name, sql) "
                   "VALUES (1, 'held', 'CREATE INDEX held ON held_rows(held(x))')");
    });
    teach(catalog);
}

HeldIndexBuild::~HeldIndexBuild() { open(); }

void HeldIndexBuild::teach(Catalog& catalog) {
    catalog.pool().write([&](Connection& db) {
        if (sqlite3_create_function(db.handle(), "held", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this,
                                    &HeldIndexBuild::key, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot add the held key");
        }
    });
}

bool HeldIndexBuild::begun() {
    std::lock_guard held(lock_);
    return keys_ > 0;
}

bool HeldIndexBuild::awaitBegun() {
    std::unique_lock held(lock_);
    if (!changed_.wait_for(held, std::chrono::seconds(60), [&] { return keys_ > 0; })) return false;
    watchdog_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock held(lock_);
        changed_.wait_for(held, stop, std::chrono::seconds(10), [] { return false; });
        opened_ = true;
        changed_.notify_all();
    });
    return true;
}

bool HeldIndexBuild::opened() {
    std::lock_guard held(lock_);
    return opened_;
}

void HeldIndexBuild::open() {
    watchdog_ = {};
    std::lock_guard held(lock_);
    opened_ = true;
    changed_.notify_all();
}

bool HeldIndexBuild::built(Catalog& catalog) {
    return count(catalog, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'held'") == 1;
}

bool HeldIndexBuild::noted(Catalog& catalog) {
    return count(catalog, "SELECT count(*) FROM deferred_indexes WHERE name = 'held'") == 1;
}

void HeldIndexBuild::key(sqlite3_context* context, int, sqlite3_value** values) {
    auto& self = *static_cast<HeldIndexBuild*>(sqlite3_user_data(context));
    {
        std::unique_lock held(self.lock_);
        if (self.keys_++ == 0) self.changed_.notify_all();
        if (!self.opened_) self.changed_.wait_for(held, std::chrono::milliseconds(1));
    }
    sqlite3_result_value(context, values[0]);
}

} // namespace pebblenook::test

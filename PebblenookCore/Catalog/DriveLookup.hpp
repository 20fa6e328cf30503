#pragma once

#include "PebblenookCore/Catalog/Connection.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace pebblenook {

// The drives of one read, each read at most once (also when it is missing).
class DriveLookup {
public:
    explicit DriveLookup(Connection& db) : db_(db) {}

    // The drive row, or null when there is none.
    const Drive* find(std::int64_t id) {
        auto found = drives_.find(id);
        if (found == drives_.end()) {
            found = drives_
                        .emplace(id, db_.fetchOne<Drive>("SELECT * FROM drives WHERE id = ?", {id},
                                                         [](const Row& row) { return Drive(row); }))
                        .first;
        }
        return found->second ? &*found->second : nullptr;
    }

private:
    Connection& db_;
    std::unordered_map<std::int64_t, std::optional<Drive>> drives_;
};

} // namespace pebblenook

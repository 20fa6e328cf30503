#pragma once

#include <cstdint>
#include <string>

namespace pebblenook {

// A visible person with a name, as search recognises people in a query.
struct NamedPerson {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const NamedPerson&) const = default;
};

} // namespace pebblenook

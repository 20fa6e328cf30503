#pragma once

#include <cstdint>
#include <string>

namespace pebblenook {

// Row ids as a JSON array, bound as one argument and read back with json_each(?):
// a statement for any number of ids, prepared once.
class IdList {
public:
    template <class Ids, class Id>
    static std::string of(const Ids& items, Id id) {
        std::string list = "[";
        for (const auto& item : items) list += (list.size() > 1 ? "," : "") + std::to_string(std::int64_t(id(item)));
        return list + "]";
    }

    template <class Ids>
    static std::string of(const Ids& ids) {
        return of(ids, [](std::int64_t value) { return value; });
    }

    IdList() = delete;
};

} // namespace pebblenook

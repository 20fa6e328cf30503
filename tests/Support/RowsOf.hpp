#pragma once

#include "PebblenookCore/Database/Connection.hpp"

#include <string>
#include <vector>

namespace pebblenook::test {

// A query's rows, each value as text, for comparing two catalogues' contents.
using Rows = std::vector<std::vector<std::string>>;

inline Rows rowsOf(Connection& db, const std::string& sql) {
    Rows out;
    db.forEach(sql, {}, [&](const Row& row) {
        std::vector<std::string> values;
        for (int i = 0; i < row.columnCount(); ++i) values.push_back(row.at<std::string>(i));
        out.push_back(std::move(values));
    });
    return out;
}

} // namespace pebblenook::test

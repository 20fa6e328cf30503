#pragma once

#include "PebblenookCore/Search/SQLCondition.hpp"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace pebblenook {

class Connection;
class DatabasePool;
class TokenCountCopy;

// Ranks the rows of the full-text table that an expression matches exactly as
// "ORDER BY bm25(fts, 12.0, 4.0, 1.0, 3.0)" ranks them, equal ranks in rowid
// order, at a fraction of its cost: each row's token count comes from a copy in
// memory (or is joined from the table's size records) instead of read by a
// statement per row, each row is scored and kept or dropped inside the statement,
// the matches are read in rowid slices on several reader connections at once, and
// a prefix that no prefix index covers is spelled out into the two-letter
// prefixes or the whole terms it stands for, or, after two words or more, matched
// by the phrase without it and the token that follows.
class FullTextRanker {
public:
    struct Ranked {
        std::int64_t id = 0;
        double rank = 0;
        // The name holds a match that a snippet of the name is sure to mark.
        bool nameMarked = false;
        bool operator==(const Ranked&) const = default;
    };

    // Adds the ranking function to a connection of the catalogue.
    static void install(Connection& db);

    // The `count` best matches, lowest rank first, whose files row and drive row
    // pass `filters` (conditions over files f and drives d, each beginning " AND ").
    // With `tokenCounts`, the rows' token counts come from it wherever it holds the
    // state of the table a read sees; the ranks are the same either way.
    static std::vector<Ranked> best(DatabasePool& pool, const std::string& match, const SQLCondition& filters,
                                    std::size_t count, std::stop_token stop = {}, TokenCountCopy* tokenCounts = nullptr);

private:
    static std::vector<Ranked> rank(DatabasePool& pool, const std::string& match, const SQLCondition& filters,
                                    std::size_t count, bool joinFiles, std::stop_token stop, TokenCountCopy* tokenCounts,
                                    bool follow);
};

} // namespace pebblenook

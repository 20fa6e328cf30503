#pragma once

#include "PebblenookCore/Search/MediaWord.hpp"
#include "PebblenookCore/Search/ParsedQuery.hpp"
#include "PebblenookCore/Search/SQLCondition.hpp"
#include "PebblenookCore/Search/SearchFilters.hpp"

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pebblenook {

// The search engine of the core library.
class Searcher {
public:
    // --- SQL pieces of a search: pure, any thread. Conditions name files as f and drives as d.

    // Words too common to search for unless they are all a query has.
    static const std::unordered_set<std::string>& stopWords();

    // The full-text expression to bind to MATCH: every term a quoted prefix query,
    // every phrase a quoted phrase. With requireAll every part must match,
    // otherwise any term and every phrase. Nothing typed acts as full-text syntax.
    static std::string ftsExpression(std::span<const std::string> terms, std::span<const std::string> phrases,
                                     bool requireAll);

    // The filters as a run of " AND ..." conditions with their arguments, '' when
    // nothing is set. Years use January 1 at midnight in the current time zone.
    static SQLCondition filterSQL(const SearchFilters& filters);

    // The condition a camera or format word stands for.
    static SQLCondition mediaSQL(const MediaWord::What& what);

    // A term that looks like an exact name: many digits, "@_/\", or dotted pieces.
    static bool isIdentifier(std::string_view term);
    // A query with a phrase or an identifier-like term, for which similar meanings do not help.
    static bool wantsExactMatches(const ParsedQuery& query);
};

} // namespace pebblenook

#include "PebblenookCore/Search/Searcher.hpp"

#include "PebblenookCore/Catalog/JoinedText.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <algorithm>
#include <ctime>

namespace pebblenook {

using platform::UnicodeText;

namespace {

// Removes what would end or break out of a quoted full-text string: the quote
// itself, and NUL, where the full-text parser stops reading.
std::string quotable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"' && c != '\0') out += c;
    }
    return out;
}

// A LIKE pattern, for a condition with ESCAPE '\', that finds `text` anywhere with
// its "%" and "_" meant as themselves.
std::string containing(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
    return out;
}

// Midnight of January 1 in the current time zone, as seconds since 1970.
double startOfYear(int year) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_isdst = -1;
    return double(std::mktime(&local));
}

void append(SQLCondition& to, SQLCondition&& piece) {
    to.sql += piece.sql;
    for (auto& argument : piece.arguments) to.arguments.push_back(std::move(argument));
}

} // namespace

const std::unordered_set<std::string>& Searcher::stopWords() {
    static const std::unordered_set<std::string> words = {
        "the", "a",    "an",   "of",    "in",   "on", "at", "to", "for", "and", "or", "with", "from",
        "that", "this", "one", "where", "my",   "me", "is", "it", "was", "we",  "i",  "you"};
    return words;
}

std::string Searcher::ftsExpression(std::span<const std::string> terms, std::span<const std::string> phrases,
                                    bool requireAll) {
    std::vector<std::string> kept;
    for (const auto& term : terms) {
        if (!stopWords().contains(term)) kept.push_back(term);
    }
    if (kept.empty()) kept.assign(terms.begin(), terms.end());

    std::vector<std::string> termParts;
    for (const auto& term : kept) {
        const auto text = quotable(term);
        if (!text.empty()) termParts.push_back("\"" + text + "\"*");
    }
    std::vector<std::string> phraseParts;
    for (const auto& phrase : phrases) phraseParts.push_back("\"" + quotable(phrase) + "\"");

    if (requireAll) {
        termParts.insert(termParts.end(), phraseParts.begin(), phraseParts.end());
        return joined(termParts, " AND ");
    }
    auto alternatives = joined(termParts, " OR ");
    if (phraseParts.empty()) return alternatives;
    if (!termParts.empty()) phraseParts.insert(phraseParts.begin(), "(" + alternatives + ")");
    return joined(phraseParts, " AND ");
}

SQLCondition Searcher::filterSQL(const SearchFilters& filters) {
    SQLCondition out;
    auto& args = out.arguments;
    if (filters.impossible) out.sql += " AND 0";
    if (!filters.driveIds.empty()) {
        out.sql += " AND f.drive_id IN (" + placeholders(filters.driveIds.size()) + ")";
        for (auto id : filters.driveIds) args.emplace_back(id);
    }
    if (!filters.kinds.empty()) {
        out.sql += " AND f.kind IN (" + placeholders(filters.kinds.size()) + ")";
        for (auto kind : filters.kinds) args.emplace_back(std::string(kind.rawValue()));
    }
    if (!filters.exts.empty()) {
        out.sql += " AND f.ext IN (" + placeholders(filters.exts.size()) + ")";
        for (const auto& ext : filters.exts) args.emplace_back(std::string(ext));
    }
    if (!filters.years.empty()) {
        std::vector<std::string> years;
        for (int year : filters.years) {
            years.emplace_back("(f.modified >= ? AND f.modified < ?)");
            args.emplace_back(startOfYear(year));
            args.emplace_back(startOfYear(year + 1));
        }
        out.sql += " AND (" + joined(years, " OR ") + ")";
    }
    if (filters.folderPrefix && !filters.folderPrefix->empty()) {
        out.sql += " AND lower(f.path) LIKE ? ESCAPE '\\'";
        args.emplace_back(containing(UnicodeText::lowercased(*filters.folderPrefix)));
    }
    if (filters.minSize) {
        out.sql += " AND f.size >= ?";
        args.emplace_back(*filters.minSize);
    }
    if (filters.maxSize) {
        out.sql += " AND f.size <= ?";
        args.emplace_back(*filters.maxSize);
    }
    if (filters.modifiedAfter) {
        out.sql += " AND f.modified >= ?";
        args.emplace_back(secondsSince1970(*filters.modifiedAfter));
    }
    if (filters.modifiedBefore) {
        out.sql += " AND f.modified < ?";
        args.emplace_back(secondsSince1970(*filters.modifiedBefore));
    }
    for (const auto& what : filters.media) {
        auto condition = mediaSQL(what);
        condition.sql = " AND (" + condition.sql + ")";
        append(out, std::move(condition));
    }
    for (const auto& word : filters.mediaWords) {
        auto condition = mediaSQL(word.what);
        condition.sql = " AND ((" + condition.sql + ") OR lower(f.name) LIKE ? ESCAPE '\\')";
        std::string typed = word.typed;
        std::erase(typed, '%');
        condition.arguments.emplace_back(containing(typed));
        append(out, std::move(condition));
    }
    for (auto id : filters.personIds) {
        out.sql += " AND f.id IN (SELECT file_id FROM faces WHERE person_id = ? AND state IN (1, 2))";
        args.emplace_back(id);
    }
    if (filters.mountedOnly) out.sql += " AND d.is_mounted = 1";
    if (filters.hasText) {
        out.sql += *filters.hasText ? " AND f.id IN (SELECT file_id FROM text)"
                                    : " AND f.id NOT IN (SELECT file_id FROM text)";
    }
    return out;
}

bool Searcher::isIdentifier(std::string_view term) {
    const auto text = UnicodeText::decode(term);
    if (std::count_if(text.begin(), text.end(), UnicodeText::isNumeric) >= 3) return true;
    if (term.find_first_of("@_/\\") != std::string_view::npos) return true;
    std::size_t pieces = 0;
    bool emptyPiece = false;
    std::size_t start = 0;
    while (true) {
        const auto dot = term.find('.', start);
        const auto end = dot == std::string_view::npos ? term.size() : dot;
        ++pieces;
        emptyPiece = emptyPiece || end == start;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces >= 2 && !emptyPiece;
}

bool Searcher::wantsExactMatches(const ParsedQuery& query) {
    return !query.phrases.empty() || std::any_of(query.terms.begin(), query.terms.end(), isIdentifier);
}

} // namespace pebblenook

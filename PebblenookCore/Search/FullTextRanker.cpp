#include "PebblenookCore/Search/FullTextRanker.hpp"

#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Database/Statement.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/FollowedPhrase.hpp"
#include "PebblenookCore/Search/IdList.hpp"
#include "PebblenookCore/Search/SlicedRead.hpp"
#include "PebblenookCore/Search/TokenCountCopy.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace pebblenook {

namespace {

// The constants of fts5's bm25.
constexpr double k1 = 1.2;
constexpr double b = 0.75;
// The longest prefix the full-text table indexes ("prefix = '2 3'"), and the most
// whole terms a longer prefix is spelled out into.
constexpr std::size_t longestIndexedPrefix = 3;
constexpr std::size_t maximumSpelledTerms = 16;
// The most rows a statement checks the next token of before the phrase is matched
// whole after all: a short phrase of common words is cheaper to match with the prefix.
constexpr std::size_t maximumFollowedRows = 1024;

// What the function reports as a row's value.
enum class Mode : int {
    rank = 0,          // the whole rank, each phrase with its own document frequency
    frequency = 1,     // the weighted frequency of the expression's one phrase
    frequencyAll = 2,  // the weighted frequency of all phrases taken as one
    followed = 3,      // the weighted frequency of the one phrase's instances the sink's prefix follows
};

struct QueryFacts {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int longestPhrase = 0;
    std::vector<double> inverseFrequency;
    std::vector<double> frequency;
};

double inverseDocumentFrequency(sqlite3_int64 rows, sqlite3_int64 hits) {
    const double idf = std::log((double(rows - hits) + 0.5) / (double(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// One phrase's share of a row's score, in bm25's own order of operations so that equal rows tie exactly.
double phraseScore(double idf, double frequency, double tokens, double averageTokens) {
    return idf * ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * tokens / averageTokens)));
}

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
    ++*static_cast<sqlite3_int64*>(hits);
    return SQLITE_OK;
}

// The sum of a size record's column counts.
std::optional<sqlite3_int64> tokensOf(sqlite3_value* record, int columns) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(record));
    const int size = sqlite3_value_bytes(record);
    return TokenCountCopy::tokensOf({bytes, bytes ? std::size_t(size) : 0}, columns);
}

// The facts of the whole query, worked out on its first row and kept by fts5 for the rest.
int prepareFacts(const Fts5ExtensionApi* api, Fts5Context* fts, Mode mode, QueryFacts*& out) {
    auto facts = std::make_unique<QueryFacts>();
    int rc = api->xRowCount(fts, &facts->rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &facts->tokens);
    const int phrases = api->xPhraseCount(fts);
    for (int i = 0; i < phrases; ++i) facts->longestPhrase = std::max(facts->longestPhrase, api->xPhraseSize(fts, i));
    facts->frequency.resize(std::size_t(phrases));
    for (int i = 0; rc == SQLITE_OK && mode == Mode::rank && i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, i, &hits, countRow);
        facts->inverseFrequency.push_back(inverseDocumentFrequency(facts->rows, hits));
    }
    if (rc != SQLITE_OK) return rc;
    // fts5 owns the facts from here on, and deletes them itself should this fail.
    auto* owned = facts.release();
    rc = api->xSetAuxdata(fts, owned, [](void* p) { delete static_cast<QueryFacts*>(p); });
    if (rc == SQLITE_OK) out = owned;
    return rc;
}

// A match while a slice is read: `key` grows with its score.
struct Candidate {
    std::int64_t id;
    double key;
    bool name;
};

struct Slice {
    std::vector<Candidate> candidates;
    std::int64_t matches = 0;
    bool dropped = false;
    // The key of the `count`-th best kept so far, and the lowest key kept near it:
    // a later candidate below the floor is dropped at once, as is one at or below the
    // edge while rows come in rowid order (`count` rows with lower ids come first).
    double edge = -std::numeric_limits<double>::infinity();
    double floor = -std::numeric_limits<double>::infinity();
    std::int64_t lastId = std::numeric_limits<std::int64_t>::min();
    bool ascending = true;
    // More rows than are worth it had their next token checked: the slice is void.
    bool overChecked = false;
    std::size_t checked = 0;
    // Of the whole table, as the slice's read saw it.
    sqlite3_int64 tableRows = 0;
    sqlite3_int64 tableTokens = 0;
    int longestPhrase = 0;
};

// Keeps the `count` candidates of highest key, and of those so close to the last of
// them that their rank (the key times a constant) may round to a tie, the ones
// that can still come first: at most `count` of any one key, lowest rowids first.
void keepBest(Slice& slice, std::size_t count) {
    auto& candidates = slice.candidates;
    if (candidates.size() <= count) return;
    const auto better = [](const Candidate& x, const Candidate& y) { return x.key > y.key || (x.key == y.key && x.id < y.id); };
    std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(count - 1), candidates.end(), better);
    const double edge = candidates[count - 1].key;
    const double near = edge - std::abs(edge) * 1e-12;
    const auto end = std::partition(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.key >= near; });
    std::sort(candidates.begin(), end, better);
    std::size_t kept = 0, run = 0;
    for (auto it = candidates.begin(); it != end; ++it) {
        run = kept > 0 && it->key == candidates[kept - 1].key ? run + 1 : 1;
        if (run <= count) candidates[kept++] = *it;
    }
    slice.dropped = slice.dropped || kept < candidates.size();
    candidates.resize(kept);
    slice.edge = edge;
    slice.floor = near;
}

// What rank_into fills as a slice is read, handed to it as a pointer argument.
struct RankSink {
    static constexpr const char* type = "pebblenook-rank-sink";
    Slice slice;
    std::size_t count = 0;
    std::size_t pruneAt = 0;
    // The rows' token counts, when the size records are not read.
    const TokenCountCopy::Lease* tokenCounts = nullptr;
    // A row turned up that the copy lacks or holds damaged.
    bool missing = false;
    // In Mode::followed, what the token after the phrase must begin with.
    std::string followedBy;
    std::vector<FollowedPhrase::Instance> instances;
};

// rank_into(fts, sink, size record or NULL, mode, column weights...): adds the row to
// the sink's slice as a candidate, with its key (higher is better): in Mode::rank the
// row's score, otherwise its share of the score for a frequency of one. Gives NULL.
void rankInto(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
              sqlite3_value** arguments) {
    auto* sink = count >= 3 ? static_cast<RankSink*>(sqlite3_value_pointer(arguments[0], RankSink::type)) : nullptr;
    if (!sink) {
        sqlite3_result_error(context, "rank_into: a sink, a size record and a mode are required", -1);
        return;
    }
    const auto mode = Mode(sqlite3_value_int(arguments[2]));
    const int weights = count - 3;
    auto* facts = static_cast<QueryFacts*>(api->xGetAuxdata(fts, 0));
    int rc = facts ? SQLITE_OK : prepareFacts(api, fts, mode, facts);
    std::optional<std::int64_t> tokens;
    if (rc == SQLITE_OK && sqlite3_value_type(arguments[1]) != SQLITE_NULL) {
        tokens = tokensOf(arguments[1], api->xColumnCount(fts));
        if (!tokens) rc = SQLITE_CORRUPT;
    } else if (rc == SQLITE_OK && sink->tokenCounts) {
        tokens = sink->tokenCounts->tokens(api->xRowid(fts));
        if (!tokens) {
            sink->missing = true;
            sqlite3_result_null(context);
            return;
        }
    } else if (rc == SQLITE_OK) {
        rc = SQLITE_MISUSE;
    }
    if (rc == SQLITE_OK && (mode == Mode::frequency || mode == Mode::followed) && facts->frequency.size() != 1) {
        rc = SQLITE_MISUSE;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }

    auto& frequency = facts->frequency;
    std::fill(frequency.begin(), frequency.end(), 0.0);
    bool name = false;
    if (mode == Mode::followed) {
        if (++sink->slice.checked > maximumFollowedRows) {
            sink->slice.overChecked = true;
            sqlite3_result_error_code(context, SQLITE_ABORT);
            return;
        }
        rc = FollowedPhrase::instances(api, fts, sink->followedBy, sink->instances);
        for (const auto& instance : sink->instances) {
            frequency[0] += weights > instance.column ? sqlite3_value_double(arguments[3 + instance.column]) : 1.0;
            name = name || instance.column == 0;
        }
        // The phrase is here, but not with the prefix after it: not a match.
        if (rc == SQLITE_OK && sink->instances.empty()) {
            sqlite3_result_null(context);
            return;
        }
    }
    // Each phrase's instances straight from its position list, without merging them
    // into one list of the row's instances: the same instances, and the weights are
    // whole numbers, so the sums are those of the merged list.
    for (std::size_t phrase = 0; mode != Mode::followed && phrase < frequency.size(); ++phrase) {
        Fts5PhraseIter iterator;
        int column = 0, offset = 0;
        rc = api->xPhraseFirst(fts, int(phrase), &iterator, &column, &offset);
        if (rc != SQLITE_OK) break;
        double& sum = frequency[mode == Mode::frequencyAll ? 0 : phrase];
        for (; column >= 0; api->xPhraseNext(fts, &iterator, &column, &offset)) {
            sum += weights > column ? sqlite3_value_double(arguments[3 + column]) : 1.0;
            name = name || column == 0;
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }

    const double average = double(facts->tokens) / double(facts->rows);
    double key = 0;
    if (mode == Mode::rank) {
        double score = 0.0;
        for (std::size_t i = 0; i < frequency.size(); ++i) {
            score += phraseScore(facts->inverseFrequency[i], frequency[i], double(*tokens), average);
        }
        // The rank is the score's negation, which is exact.
        key = score;
    } else {
        key = phraseScore(1.0, frequency.empty() ? 0 : frequency[0], double(*tokens), average);
    }
    auto& slice = sink->slice;
    slice.tableRows = facts->rows;
    slice.tableTokens = facts->tokens;
    // The prefix after the phrase is one more of its tokens.
    slice.longestPhrase = facts->longestPhrase + (mode == Mode::followed ? 1 : 0);
    ++slice.matches;
    const std::int64_t id = api->xRowid(fts);
    slice.ascending = slice.ascending && id > slice.lastId;
    slice.lastId = id;
    if (key < slice.floor || (slice.ascending && key <= slice.edge)) {
        slice.dropped = true;
        sqlite3_result_null(context);
        return;
    }
    try {
        slice.candidates.push_back({id, key, name});
        if (slice.candidates.size() >= sink->pruneAt) {
            keepBest(slice, sink->count);
            sink->pruneAt = std::max(4 * sink->count, 2 * slice.candidates.size());
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_null(context);
}

// A quoted prefix query whose last token no prefix index covers: the text before
// that token, its number of words, and the token lower-cased. The token is an ASCII
// word of one letter or longer than the longest indexed prefix, after ASCII words
// only: fts5 would read the list of every term it begins and merge them.
struct UnindexedPrefix {
    std::string head;
    int words = 0;
    std::string prefix;
};

bool isAsciiWordCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::optional<UnindexedPrefix> unindexedPrefix(const std::string& match) {
    if (match.size() < 4 || match.front() != '"' || !match.ends_with("\"*")) return std::nullopt;
    const std::string text = match.substr(1, match.size() - 3);
    if (text.find('"') != std::string::npos) return std::nullopt;
    // The tokenizer ends a token at every ASCII character other than a letter or digit.
    auto start = text.size();
    while (start > 0 && isAsciiWordCharacter(text[start - 1])) --start;
    const auto head = text.substr(0, start);
    int words = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (static_cast<unsigned char>(head[i]) >= 0x80) return std::nullopt;
        if (isAsciiWordCharacter(head[i]) && (i == 0 || !isAsciiWordCharacter(head[i - 1]))) ++words;
    }
    std::string prefix = text.substr(start);
    for (char& c : prefix) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (prefix.size() == 1 || prefix.size() > longestIndexedPrefix) return UnindexedPrefix{head, words, prefix};
    return std::nullopt;
}

// The terms that begin with `prefix`, each after `head`, as an expression that matches
// the same rows at the same places and reads no merged list of them: for one letter
// its two-letter prefixes (and the one-letter term itself), each read from the prefix
// index; for a longer prefix its few whole terms. None when a longer prefix begins too many terms.
std::optional<std::string> spelledOut(Connection& db, const std::string& head, const std::string& prefix) {
    db.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_terms USING fts5vocab(main, 'fts', 'instance')");
    std::string expression;
    std::size_t parts = 0;
    const auto add = [&](const std::string& part) {
        expression += (expression.empty() ? "" : " OR ") + part;
        ++parts;
    };
    std::string from = prefix;
    for (;;) {
        const auto term = db.fetchScalar<std::string>("SELECT term FROM temp.fts_terms WHERE term >= ? LIMIT 1", {from});
        if (!term || !term->starts_with(prefix)) break;
        if (prefix.size() > 1 || term->size() == 1) {
            if (prefix.size() > 1 && parts == maximumSpelledTerms) return std::nullopt;
            add("\"" + head + *term + "\"");
            // No term holds a control character, so none lies between a term and this.
            from = *term + '\x01';
            continue;
        }
        // The second character's UTF-8 bytes; terms compare byte by byte.
        const auto lead = static_cast<unsigned char>((*term)[1]);
        const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const auto twoLetters = term->substr(0, std::min(term->size(), 1 + width));
        add("\"" + head + twoLetters + "\"*");
        // Past every term with these two letters: no UTF-8 text ends in byte 0xFF, so the last byte never overflows.
        from = twoLetters;
        from.back() = char(static_cast<unsigned char>(from.back()) + 1);
    }
    return expression;
}

// One quoted term or phrase, as the expression of a single word is: one phrase for fts5.
bool isOnePhrase(const std::string& match) {
    if (match.size() < 2 || match.front() != '"') return false;
    const auto close = match.find('"', 1);
    return close == match.size() - 1 || (close == match.size() - 2 && match.back() == '*');
}

} // namespace

void FullTextRanker::install(Connection& db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK) db.fail(rc);
    if (!api || api->iVersion < 2) throw DatabaseError(SQLITE_ERROR, SQLITE_ERROR, "the full-text module is missing");
    rc = api->xCreateFunction(api, "rank_into", nullptr, rankInto, nullptr);
    if (rc != SQLITE_OK) db.fail(rc);
}

std::vector<FullTextRanker::Ranked> FullTextRanker::best(DatabasePool& pool, const std::string& match,
                                                         const SQLCondition& filters, std::size_t count,
                                                         std::stop_token stop, TokenCountCopy* tokenCounts) {
    return rank(pool, match, filters, count, !filters.sql.empty(), stop, tokenCounts, true);
}

std::vector<FullTextRanker::Ranked> FullTextRanker::rank(DatabasePool& pool, const std::string& match,
                                                         const SQLCondition& filters, std::size_t count,
                                                         bool joinFiles, std::stop_token stop,
                                                         TokenCountCopy* tokenCounts, bool follow) {
    if (match.empty() || count == 0) return {};
    const auto prefix = unindexedPrefix(match);
    // After two words or more, the prefix's terms are not spelled out: each spelled-out
    // phrase would read all the words again. The phrase is matched without it instead.
    const bool followed = prefix && prefix->words > 1 && follow;
    std::optional<std::string> spelled;
    std::int64_t lastId = 0;
    bool counted = false;
    cancellableRead(pool, stop, [&](Connection& db) {
        if (prefix && prefix->words <= 1) spelled = spelledOut(db, prefix->head, prefix->prefix);
        lastId = db.fetchScalar<std::int64_t>("SELECT max(id) FROM files").value_or(0);
        if (tokenCounts) counted = tokenCounts->catchUp(db);
    });
    const std::string expression = followed ? "\"" + prefix->head + "\"" : spelled.value_or(match);
    if (expression.empty()) return {};

    // The expression's one phrase matches as many rows as the expression itself, so
    // its document frequency is counted from the slices rather than by fts5 again.
    const Mode mode = followed  ? Mode::followed
                      : spelled ? Mode::frequencyAll
                      : isOnePhrase(match) ? Mode::frequency
                                           : Mode::rank;
    // Each row is handed to rank_into, which keeps the slice's best: no row's values are read here.
    const auto statement = [&](bool sized, bool filtered) {
        return "SELECT rank_into(fts, ?, " + std::string(sized ? "ds.sz" : "NULL") + ", ?, 12.0, 4.0, 1.0, 3.0)\n" +
               "FROM fts " + (sized ? "CROSS JOIN fts_docsize ds ON ds.id = fts.rowid " : "") +
               (filtered && joinFiles ? "CROSS JOIN files f ON f.id = fts.rowid CROSS JOIN drives d ON d.id = f.drive_id" : "") +
               "\nWHERE fts MATCH ? AND fts.rowid BETWEEN ? AND ?" + (filtered ? filters.sql : "");
    };
    const std::string countSQL = "SELECT count(*) FROM fts WHERE fts MATCH ? AND fts.rowid BETWEEN ? AND ?";

    // Without the document frequency a row's rank is not known yet, but it falls as
    // the row's share of the score (the rank with a frequency of one) grows.
    // fts5 counts each phrase's matching rows once per statement: more statements would count them again.
    const auto slices = readInSlices(mode == Mode::rank ? 0 : lastId, stop, [&](std::int64_t low, std::int64_t high, std::stop_token token) {
        RankSink sink;
        cancellableRead(pool, token, [&](Connection& db) {
            // The copy serves a read only when it holds the state of the table the read sees.
            auto lease = counted ? tokenCounts->lease(db) : std::nullopt;
            const auto read = [&](RankSink& into, bool filtered) {
                // The first argument stands for the sink, bound as a pointer below.
                std::vector<DatabaseValue> arguments{DatabaseValue(), std::int64_t(mode), expression, low, high};
                if (filtered) arguments.insert(arguments.end(), filters.arguments.begin(), filters.arguments.end());
                const auto once = [&](bool sized) {
                    into = RankSink{};
                    into.count = count;
                    into.pruneAt = 4 * count;
                    into.tokenCounts = sized ? nullptr : &*lease;
                    if (followed) into.followedBy = prefix->prefix;
                    Statement query(db.handle(), statement(sized, filtered));
                    query.bind(arguments);
                    const int rc = sqlite3_bind_pointer(query.handle(), 1, &into, RankSink::type, nullptr);
                    if (rc != SQLITE_OK) db.fail(rc);
                    try {
                        while (query.step()) {
                        }
                    } catch (const DatabaseError&) {
                        if (!into.slice.overChecked) throw;
                    }
                };
                if (lease) once(false);
                // A row the copy lacks or holds damaged: the slice is read again with the size records.
                if (!into.slice.overChecked && (!lease || into.missing)) {
                    lease.reset();
                    once(true);
                }
            };
            read(sink, true);
            if (joinFiles && mode == Mode::followed && !sink.slice.overChecked) {
                RankSink all;
                read(all, false);
                sink.slice.matches = all.slice.matches;
                sink.slice.overChecked = all.slice.overChecked;
            } else if (joinFiles && mode != Mode::rank) {
                sink.slice.matches = db.fetchScalar<std::int64_t>(countSQL, {expression, low, high}).value_or(0);
            }
        });
        keepBest(sink.slice, count);
        return std::move(sink.slice);
    });
    // Too many rows hold the phrase without the prefix to check them one by one.
    if (std::any_of(slices.begin(), slices.end(), [](const Slice& slice) { return slice.overChecked; })) {
        return rank(pool, match, filters, count, joinFiles, stop, tokenCounts, false);
    }

    std::int64_t hits = 0;
    bool dropped = false;
    const Slice* facts = nullptr;
    for (const auto& slice : slices) {
        hits += slice.matches;
        dropped = dropped || slice.dropped;
        if (!slice.candidates.empty() && !facts) facts = &slice;
    }
    if (!facts) return {};
    const double idf = inverseDocumentFrequency(facts->tableRows, hits);
    const bool nameMarks = facts->longestPhrase <= 2;
    std::vector<Ranked> ranked;
    for (const auto& slice : slices) {
        for (const auto& candidate : slice.candidates) {
            double score = 0.0;
            score += idf * candidate.key;
            ranked.push_back({candidate.id, mode == Mode::rank ? -candidate.key : -1.0 * score, nameMarks && candidate.name});
        }
    }
    // Equal ranks in rowid order, as fts5 reads its matches.
    std::sort(ranked.begin(), ranked.end(),
              [](const Ranked& x, const Ranked& y) { return x.rank < y.rank || (x.rank == y.rank && x.id < y.id); });
    if (joinFiles) {
        if (ranked.size() > count) ranked.resize(count);
        return ranked;
    }

    // The files and drives were not joined: leave out matches whose rows are gone.
    const std::string ids = IdList::of(ranked, [](const Ranked& row) { return row.id; });
    auto present = cancellableRead(pool, stop, [&](Connection& db) {
        return db.fetchAll<std::int64_t>(
            "SELECT f.id FROM files f JOIN drives d ON d.id = f.drive_id WHERE f.id IN (SELECT value FROM json_each(?))",
            {ids}, [](const Row& row) { return row.at<std::int64_t>(0); });
    });
    std::sort(present.begin(), present.end());
    std::erase_if(ranked, [&](const Ranked& row) { return !std::binary_search(present.begin(), present.end(), row.id); });
    // Too many of them were gone to be sure of the best: rank again with the rows joined.
    if (ranked.size() < count && dropped) return rank(pool, match, filters, count, true, stop, tokenCounts, follow);
    if (ranked.size() > count) ranked.resize(count);
    return ranked;
}

} // namespace pebblenook

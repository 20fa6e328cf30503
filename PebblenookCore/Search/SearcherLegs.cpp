#include "PebblenookCore/Search/Searcher.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/FullTextRanker.hpp"
#include "PebblenookCore/Search/SlicedRead.hpp"
#include "PebblenookCore/Search/StoredVectorCopy.hpp"
#include "PebblenookCore/Search/StoredVectorDot.hpp"

#include <algorithm>
#include <unordered_map>

namespace pebblenook {

namespace {

constexpr char matchMark = '\x01';
constexpr std::size_t keywordRows = 200;

std::vector<DatabaseValue> argumentsOf(DatabaseValue first, SQLCondition&& condition) {
    std::vector<DatabaseValue> arguments;
    arguments.reserve(condition.arguments.size() + 1);
    arguments.push_back(std::move(first));
    for (auto& argument : condition.arguments) arguments.push_back(std::move(argument));
    return arguments;
}

std::string reasonOf(const Row& row) {
    const auto snippet = [&](std::string_view column) { return row.optional<std::string>(column).value_or(""); };
    if (snippet("namesnip").find(matchMark) != std::string::npos) return "filename";
    if (auto content = snippet("snip"); content.find(matchMark) != std::string::npos) {
        std::erase(content, matchMark);
        std::replace(content.begin(), content.end(), '\n', ' ');
        return "text: " + content;
    }
    if (auto tags = snippet("tagsnip"); tags.find(matchMark) != std::string::npos) {
        std::erase(tags, matchMark);
        return "tag: " + tags;
    }
    return "path";
}

bool bySimilarity(const Searcher::VectorHit& a, const Searcher::VectorHit& b) { return a.similarity > b.similarity; }

} // namespace

std::vector<Searcher::KeywordHit> Searcher::keywordLeg(const ParsedQuery& query, std::stop_token stop) const {
    auto hits = runFTS(ftsExpression(query.terms, query.phrases, true), query.filters, stop);
    if (hits.empty() && query.terms.size() > 1) {
        hits = runFTS(ftsExpression(query.terms, query.phrases, false), query.filters, stop);
    }
    return hits;
}

std::vector<Searcher::KeywordHit> Searcher::runFTS(const std::string& match, const SearchFilters& filters,
                                                   std::stop_token stop) const {
    if (match.empty()) return {};
    const auto ranked = FullTextRanker::best(catalog_->pool(), match, filterSQL(filters), keywordRows, stop,
                                             tokenCountCopy ? tokenCounts_.get() : nullptr);

    // Snippets only for the kept rows, and of those only for the ones whose name holds no match.
    std::string ids;
    for (const auto& row : ranked) {
        if (!row.nameMarked) ids += (ids.empty() ? "[" : ",") + std::to_string(row.id);
    }
    std::unordered_map<std::int64_t, std::string> reasons;
    if (!ids.empty()) {
        cancellableRead(catalog_->pool(), stop, [&](Connection& db) {
            db.forEach("SELECT fts.rowid AS id,\n"
                       "       snippet(fts, 0, char(1), '', '', 8) AS namesnip,\n"
                       "       snippet(fts, 2, char(1), '', '\u2026', 10) AS snip,\n"
                       "       snippet(fts, 3, char(1), '', '', 6) AS tagsnip\n"
                       "FROM fts WHERE fts MATCH ? AND +fts.rowid IN (SELECT value FROM json_each(?))",
                       {match, ids + "]"}, [&](const Row& row) { reasons[row.get<std::int64_t>("id")] = reasonOf(row); });
        });
    }
    std::vector<KeywordHit> hits;
    hits.reserve(ranked.size());
    for (const auto& row : ranked) {
        const auto reason = reasons.find(row.id);
        // A row deleted since it was ranked has no snippets left: only its path is known to match.
        hits.push_back({row.id, row.rank, row.nameMarked ? "filename" : reason != reasons.end() ? reason->second : "path"});
    }
    return hits;
}

std::vector<Searcher::KeywordHit> Searcher::filterOnlyLeg(const ParsedQuery& query, std::stop_token stop) const {
    const auto condition = filterSQL(query.filters);
    const std::string sql = "SELECT f.id AS id FROM files f JOIN drives d ON d.id = f.drive_id\n"
                            "WHERE f.is_dir = 0 " +
                            condition.sql + " ORDER BY f.modified DESC LIMIT 200";
    return cancellableRead(catalog_->pool(), stop, [&](Connection& db) {
        return db.fetchAll<KeywordHit>(sql, condition.arguments, [](const Row& row) {
            return KeywordHit{row.get<std::int64_t>("id"), 0, "filter"};
        });
    });
}

std::vector<Searcher::VectorHit> Searcher::vectorLeg(const ParsedQuery& query, std::stop_token stop) const {
    std::string text;
    for (const auto* list : {&query.terms, &query.phrases}) {
        for (const auto& word : *list) text += (text.empty() ? "" : " ") + word;
    }
    if (text.empty()) return {};

    const auto scanWith = [&](const std::shared_ptr<TextEncoder>& encoder, double minimum) {
        std::vector<VectorHit> hits;
        if (!encoder || stop.stop_requested()) return hits;
        const auto vector = encoder->embed(text);
        if (vector && !vector->empty()) hits = scan(encoder->modelId(), *vector, minimum, query.filters, stop);
        return hits;
    };
    const auto image = scanWith(encoders_.image, imageMinimumSimilarity);
    const auto sentence = scanWith(encoders_.sentence, sentenceMinimumSimilarity);

    std::vector<VectorHit> hits;
    hits.reserve(image.size() + sentence.size());
    for (std::size_t i = 0; i < std::max(image.size(), sentence.size()); ++i) {
        if (i < image.size()) hits.push_back(image[i]);
        if (i < sentence.size()) hits.push_back(sentence[i]);
    }
    return hits;
}

std::vector<Searcher::VectorHit> Searcher::scan(const std::string& model, std::span<const float> query, double minimum,
                                                const SearchFilters& filters, std::stop_token stop) const {
    const auto k = std::size_t(std::max(vectorCandidates, 0));
    // Every statement of the scan would carry a condition that is always false.
    if (filters.impossible) return {};
    const auto condition = filterSQL(filters);
    if (auto copied = vectors_->best(model, query, minimum, k, condition, stop)) {
        std::vector<VectorHit> hits;
        hits.reserve(copied->size());
        for (const auto& hit : *copied) hits.push_back({hit.fileId, hit.similarity});
        return hits;
    }
    // Without filters the vectors are read in their own order alone: every stored vector
    // has its file and drive (deletes cascade), and a lookup of each would cost more than its dot product.
    const std::string sql = condition.sql.empty()
                                ? "SELECT e.file_id AS id, e.vector AS v FROM embeddings e\n"
                                  "WHERE e.model = ? AND e.dims = ? AND e.file_id BETWEEN ? AND ?"
                                : "SELECT e.file_id AS id, e.vector AS v FROM embeddings e\n"
                                  "JOIN files f ON f.id = e.file_id JOIN drives d ON d.id = f.drive_id\n"
                                  "WHERE e.model = ? AND e.dims = ? " +
                                      condition.sql + " AND e.file_id BETWEEN ? AND ?";
    const auto expectedBytes = query.size() * sizeof(float);
    const auto kernel = StoredVectorDot::fastest();
    const auto lastId = cancellableRead(catalog_->pool(), stop, [](Connection& db) {
        return db.fetchScalar<std::int64_t>("SELECT max(file_id) FROM embeddings").value_or(0);
    });

    // Each slice keeps its own best k; together they hold the best k of all, and a
    // stable sort of the slices in rowid order keeps the first read of equal rows first.
    const auto slices = readInSlices(lastId, stop, [&](std::int64_t low, std::int64_t high, std::stop_token token) {
        auto arguments = argumentsOf(model, SQLCondition(condition));
        arguments.insert(arguments.begin() + 1, DatabaseValue(std::int64_t(query.size())));
        arguments.emplace_back(low);
        arguments.emplace_back(high);
        std::vector<VectorHit> taken;
        taken.reserve(k + 1);
        double cutoff = -1;
        cancellableRead(catalog_->pool(), token, [&](Connection& db) {
            db.forEach(sql, arguments, [&](const Row& row) {
                const auto bytes = row.at<BlobBytes>(1);
                // A blob of another length than dims floats is damaged: never read past its end.
                if (bytes.size() != expectedBytes) return;
                const double similarity = StoredVectorDot::dot(bytes.data(), query.data(), query.size(), kernel);
                if (similarity < minimum) return;
                if (taken.size() >= k && similarity <= cutoff) return;
                taken.push_back({row.at<std::int64_t>(0), similarity});
                if (taken.size() == k + 1) {
                    std::stable_sort(taken.begin(), taken.end(), bySimilarity);
                    taken.pop_back();
                    cutoff = taken.empty() ? -1 : taken.back().similarity;
                }
            });
        });
        std::stable_sort(taken.begin(), taken.end(), bySimilarity);
        return taken;
    });
    std::vector<VectorHit> hits;
    for (const auto& slice : slices) hits.insert(hits.end(), slice.begin(), slice.end());
    std::stable_sort(hits.begin(), hits.end(), bySimilarity);
    if (hits.size() > k) hits.resize(k);
    return hits;
}

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Catalog/Clock.hpp"
#include "PebblenookCore/Search/MediaVocabulary.hpp"
#include "PebblenookCore/Search/MediaWord.hpp"
#include "PebblenookCore/Search/ParsedQuery.hpp"
#include "PebblenookCore/Search/SQLCondition.hpp"
#include "PebblenookCore/Search/SearchFilters.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"
#include "PebblenookCore/Search/TextEncoder.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pebblenook {

class Catalog;
class StoredVectorCopy;
class TokenCountCopy;

// The search engine of the core library: answers a typed query from the
// catalogue alone, so files on unplugged drives are found like any others.
// Never writes to the catalogue.
class Searcher final {
public:
    // The query-text models of the vector leg; either may be missing.
    struct Encoders {
        std::shared_ptr<TextEncoder> image;
        std::shared_ptr<TextEncoder> sentence;
    };

    static constexpr int defaultLimit = 50;
    static constexpr int defaultVectorCandidates = 100;
    static constexpr double imageMinimumSimilarity = 0.18;
    static constexpr double sentenceMinimumSimilarity = 0.45;
    static constexpr double rankOffset = 60;
    static constexpr double keywordWeight = 1.0;
    static constexpr double vectorWeight = 0.8;
    static constexpr double nameBoost = 1.5;
    static constexpr double recentBoost = 1.05;
    static constexpr double mountedBoost = 1.03;
    static constexpr double recentSeconds = 31'536'000;
    static constexpr double vocabularySeconds = 60;

    explicit Searcher(std::shared_ptr<Catalog> catalog, Encoders encoders = {},
                      std::shared_ptr<Clock> clock = Clock::system());
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // The most results one search returns, and the most rows one vector scan keeps.
    int limit = defaultLimit;
    int vectorCandidates = defaultVectorCandidates;
    // Off, the ranking reads every match's token count from the catalogue, as it does
    // until the copy is loaded; the results are the same (benchmarks compare the two).
    bool tokenCountCopy = true;

    // At most `limit` results, best first. Any thread; calls are independent and
    // may overlap. Only `stop` cancels a search: it then stops its catalogue reads
    // and throws SearchCancelled. Catalogue failures are thrown.
    std::vector<SearchResult> search(std::string_view text, const std::optional<SearchFilters>& filters = std::nullopt,
                                     std::stop_token stop = {});

    // The camera vocabulary, rebuilt from the catalogue at most once a minute.
    MediaVocabulary mediaVocabulary();
    // Makes the next search read the camera names again.
    void resetVocabulary();

    // The query's filters narrowed by the caller's (the filter bar's).
    static SearchFilters merge(const SearchFilters& query, const SearchFilters& caller);

    // --- The legs of a search, best first. Keyword ranks and vector ranks count from 1.
    struct KeywordHit {
        std::int64_t fileId = 0;
        double score = 0;
        std::string reason;
        bool operator==(const KeywordHit&) const = default;
    };
    struct VectorHit {
        std::int64_t fileId = 0;
        double similarity = 0;
        bool operator==(const VectorHit&) const = default;
    };

    // Full-text hits of every term and phrase, else (with two or more terms) of any term.
    std::vector<KeywordHit> keywordLeg(const ParsedQuery& query, std::stop_token stop = {}) const;
    // The 200 best full-text matches with their reasons; none for an empty expression.
    std::vector<KeywordHit> runFTS(const std::string& match, const SearchFilters& filters,
                                   std::stop_token stop = {}) const;
    // The 200 newest files (never folders) that pass the filters.
    std::vector<KeywordHit> filterOnlyLeg(const ParsedQuery& query, std::stop_token stop = {}) const;
    // Image/text hits and sentence hits, interleaved.
    std::vector<VectorHit> vectorLeg(const ParsedQuery& query, std::stop_token stop = {}) const;
    // The `vectorCandidates` stored vectors of a model most similar to `query`, at least `minimum`.
    // Read from the table until the in-memory copy of the model's vectors, loaded in the background, is there.
    std::vector<VectorHit> scan(const std::string& model, std::span<const float> query, double minimum,
                                const SearchFilters& filters, std::stop_token stop = {}) const;
    // Waits until no copy of stored vectors is being loaded.
    void waitForVectorCopies() const;
    // Waits until the copy of the full-text rows' token counts is not being loaded.
    void waitForTokenCounts() const;

    // --- Moments
    // The query's terms then phrases, lower case, without one-letter words and stop words.
    static std::vector<std::string> momentWords(const ParsedQuery& query);
    // At most 80 characters of a transcript line around the first moment word.
    static std::string excerpt(std::string_view line, std::span<const std::string> words);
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

private:
    struct Fused {
        std::int64_t fileId;
        double total;
        std::string reason;
    };

    std::vector<SearchResult> run(std::string_view text, const std::optional<SearchFilters>& filters,
                                  std::stop_token stop);
    static std::vector<Fused> fuse(const std::vector<KeywordHit>& keyword, const std::vector<VectorHit>& vector);
    std::vector<FileRecord> fileRows(const std::vector<Fused>& fused, std::stop_token stop) const;
    void addMoments(std::vector<SearchResult>& results, const ParsedQuery& query, std::stop_token stop) const;

    std::shared_ptr<Catalog> catalog_;
    Encoders encoders_;
    std::shared_ptr<Clock> clock_;
    // The stored vectors kept in memory for the vector leg, made on first use.
    std::unique_ptr<StoredVectorCopy> vectors_;
    // The full-text rows' token counts kept in memory for the ranking, loaded on first use.
    std::unique_ptr<TokenCountCopy> tokenCounts_;

    struct CachedVocabulary {
        Date made;
        MediaVocabulary words;
    };
    std::optional<CachedVocabulary> vocabulary_;
    std::mutex vocabularyLock_;
};

} // namespace pebblenook

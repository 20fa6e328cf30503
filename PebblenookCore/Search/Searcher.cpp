#include "PebblenookCore/Search/Searcher.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/StoredVectorCopy.hpp"
#include "PebblenookCore/Search/TokenCountCopy.hpp"
#include "PebblenookCore/Search/QueryParser.hpp"

#include <algorithm>
#include <future>
#include <unordered_map>

namespace pebblenook {

using platform::UnicodeText;

namespace {

constexpr std::size_t idsPerStatement = 500;
// With this many keyword hits the vector leg only adds its best few.
constexpr std::size_t manyKeywordHits = 8;
constexpr std::size_t vectorHitsBesideMany = 5;
constexpr double nearBestSimilarity = 0.05;

template <class T>
std::set<T> intersectionOrEither(const std::set<T>& a, const std::set<T>& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::set<T> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

template <class T>
std::set<T> unionOf(std::set<T> a, const std::set<T>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

template <class T, class Equal>
std::vector<T> appendingNew(std::vector<T> a, const std::vector<T>& b, Equal equal) {
    const auto size = a.size();
    for (const auto& item : b) {
        if (std::none_of(a.begin(), a.begin() + std::ptrdiff_t(size), [&](const T& have) { return equal(have, item); })) {
            a.push_back(item);
        }
    }
    return a;
}

template <class T>
bool disjoint(const std::set<T>& a, const std::set<T>& b) {
    return !a.empty() && !b.empty() && intersectionOrEither(a, b).empty();
}

} // namespace

Searcher::Searcher(std::shared_ptr<Catalog> catalog, Encoders encoders, std::shared_ptr<Clock> clock)
    : catalog_(std::move(catalog)), encoders_(std::move(encoders)), clock_(std::move(clock)),
      vectors_(std::make_unique<StoredVectorCopy>(catalog_->pool())),
      tokenCounts_(std::make_unique<TokenCountCopy>(catalog_->pool())) {}

Searcher::~Searcher() = default;

void Searcher::waitForVectorCopies() const { vectors_->waitForLoads(); }

void Searcher::waitForTokenCounts() const { tokenCounts_->waitForLoad(); }

SearchFilters Searcher::merge(const SearchFilters& q, const SearchFilters& c) {
    SearchFilters out = q;
    out.driveIds = intersectionOrEither(q.driveIds, c.driveIds);
    out.kinds = intersectionOrEither(q.kinds, c.kinds);
    out.exts = unionOf(q.exts, c.exts);
    out.years = unionOf(q.years, c.years);
    out.personIds = unionOf(q.personIds, c.personIds);
    out.media = appendingNew(q.media, c.media, [](const auto& a, const auto& b) { return a == b; });
    out.mediaWords = appendingNew(q.mediaWords, c.mediaWords,
                                  [](const MediaWord& a, const MediaWord& b) { return a.what == b.what && a.typed == b.typed; });
    if (c.modifiedAfter && (!out.modifiedAfter || *c.modifiedAfter > *out.modifiedAfter)) out.modifiedAfter = c.modifiedAfter;
    if (c.modifiedBefore && (!out.modifiedBefore || *c.modifiedBefore < *out.modifiedBefore)) {
        out.modifiedBefore = c.modifiedBefore;
    }
    if (c.folderPrefix) out.folderPrefix = c.folderPrefix;
    if (c.minSize) out.minSize = c.minSize;
    if (c.maxSize) out.maxSize = c.maxSize;
    if (c.hasText) out.hasText = c.hasText;
    out.mountedOnly = q.mountedOnly || c.mountedOnly;
    out.impossible = q.impossible || c.impossible || disjoint(q.driveIds, c.driveIds) || disjoint(q.kinds, c.kinds);
    return out;
}

MediaVocabulary Searcher::mediaVocabulary() {
    std::lock_guard lock(vocabularyLock_);
    const auto now = clock_->now();
    if (vocabulary_ && secondsSince1970(now) - secondsSince1970(vocabulary_->made) < vocabularySeconds) {
        return vocabulary_->words;
    }
    Catalog::CameraNames names;
    try {
        names = catalog_->cameraNames();
    } catch (const std::exception&) {
        // An unreadable vocabulary is cached empty, so a failing catalogue is not asked on every keystroke.
    }
    vocabulary_ = CachedVocabulary{now, MediaVocabulary(names.makes, names.models)};
    return vocabulary_->words;
}

void Searcher::resetVocabulary() {
    std::lock_guard lock(vocabularyLock_);
    vocabulary_.reset();
}

std::vector<SearchResult> Searcher::search(std::string_view text, const std::optional<SearchFilters>& filters,
                                           std::stop_token stop) {
    try {
        return run(text, filters, stop);
    } catch (const DatabaseError&) {
        // An interrupted statement is how a cancelled read ends.
        if (stop.stop_requested()) throw SearchCancelled();
        throw;
    }
}

std::vector<SearchResult> Searcher::run(std::string_view text, const std::optional<SearchFilters>& filters,
                                        std::stop_token stop) {
    std::unordered_map<std::int64_t, Drive> drives;
    const auto driveList = catalog_->drives();
    for (const auto& drive : driveList) drives.emplace(drive.id, drive);

    const auto vocabulary = mediaVocabulary();
    std::vector<NamedPerson> people;
    try {
        people = catalog_->namedPeople();
    } catch (const std::exception&) {
        // Without people the names are searched as words.
    }
    auto query = QueryParser::parse(text, driveList, &vocabulary, people);
    if (filters) query.filters = merge(query.filters, *filters);
    const bool hasText = !query.terms.empty() || !query.phrases.empty();

    // Leg B on its own thread; it is stopped when the search is, or when leg A fails.
    std::stop_source legB;
    std::stop_callback stopLegB(stop, [&legB] { legB.request_stop(); });
    std::future<std::vector<VectorHit>> vectorHits;
    if (hasText && !wantsExactMatches(query)) {
        vectorHits = std::async(std::launch::async, [this, &query, token = legB.get_token()] { return vectorLeg(query, token); });
    }
    std::vector<KeywordHit> keywordHits;
    try {
        keywordHits = hasText ? keywordLeg(query, stop) : filterOnlyLeg(query, stop);
    } catch (...) {
        legB.request_stop();
        if (vectorHits.valid()) vectorHits.wait();
        throw;
    }
    const auto vector = vectorHits.valid() ? vectorHits.get() : std::vector<VectorHit>{};

    const auto fused = fuse(keywordHits, vector);
    if (fused.empty()) return {};
    std::unordered_map<std::int64_t, const Fused*> entries;
    for (const auto& entry : fused) entries.emplace(entry.fileId, &entry);

    std::vector<std::string> terms;
    for (const auto& term : query.terms) terms.push_back(UnicodeText::lowercased(term));
    const double now = secondsSince1970(clock_->now());

    std::vector<SearchResult> results;
    for (auto& file : fileRows(fused, stop)) {
        const auto drive = drives.find(file.driveId);
        if (drive == drives.end()) continue;
        const Fused& entry = *entries.at(file.id);
        double score = entry.total;
        std::string reason = entry.reason;
        if (!terms.empty()) {
            const auto name = UnicodeText::lowercased(file.name);
            if (std::all_of(terms.begin(), terms.end(), [&](const auto& term) { return name.find(term) != std::string::npos; })) {
                score *= nameBoost;
                if (reason == "similar") reason = "filename";
            }
        }
        if (now - secondsSince1970(file.modified) < recentSeconds) score *= recentBoost;
        if (drive->second.isMounted) score *= mountedBoost;
        results.emplace_back(std::move(file), drive->second, score, std::move(reason));
    }
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    const auto kept = std::min(results.size(), std::size_t(std::max(limit, 0)));
    results.erase(results.begin() + std::ptrdiff_t(kept), results.end());

    addMoments(results, query, stop);
    return results;
}

std::vector<Searcher::Fused> Searcher::fuse(const std::vector<KeywordHit>& keyword, const std::vector<VectorHit>& vector) {
    const auto n = keyword.size();
    std::vector<const VectorHit*> chosen;
    if (n >= manyKeywordHits) {
        for (std::size_t i = 0; i < std::min(vectorHitsBesideMany, vector.size()); ++i) chosen.push_back(&vector[i]);
    } else if (n > 0) {
        double best = -1;
        for (const auto& hit : vector) best = std::max(best, hit.similarity);
        for (const auto& hit : vector) {
            const bool alsoKeyword =
                std::any_of(keyword.begin(), keyword.end(), [&](const KeywordHit& k) { return k.fileId == hit.fileId; });
            if (alsoKeyword || hit.similarity >= best - nearBestSimilarity) chosen.push_back(&hit);
        }
    } else {
        for (const auto& hit : vector) chosen.push_back(&hit);
    }

    std::vector<Fused> fused;
    std::unordered_map<std::int64_t, std::size_t> index;
    const auto entry = [&](std::int64_t fileId, const std::string& reason) -> Fused& {
        const auto [at, isNew] = index.emplace(fileId, fused.size());
        if (isNew) fused.push_back({fileId, 0, reason});
        return fused[at->second];
    };
    for (std::size_t r = 0; r < keyword.size(); ++r) {
        entry(keyword[r].fileId, keyword[r].reason).total += keywordWeight / (double(r + 1) + rankOffset);
    }
    static const std::string similar = "similar";
    for (std::size_t r = 0; r < chosen.size(); ++r) {
        entry(chosen[r]->fileId, similar).total += vectorWeight / (double(r + 1) + rankOffset);
    }
    return fused;
}

std::vector<FileRecord> Searcher::fileRows(const std::vector<Fused>& fused, std::stop_token stop) const {
    return cancellableRead(catalog_->pool(), stop, [&](Connection& db) {
        std::vector<FileRecord> files;
        files.reserve(fused.size());
        for (std::size_t start = 0; start < fused.size(); start += idsPerStatement) {
            const auto count = std::min(idsPerStatement, fused.size() - start);
            std::string sql = "SELECT * FROM files WHERE id IN (";
            std::vector<DatabaseValue> ids;
            for (std::size_t i = 0; i < count; ++i) {
                sql += i == 0 ? "?" : ",?";
                ids.emplace_back(fused[start + i].fileId);
            }
            sql += ")";
            db.forEach(sql, ids, [&](const Row& row) { files.emplace_back(row); });
        }
        return files;
    });
}

} // namespace pebblenook

#include "PebblenookCore/Search/StoredVectorCopy.hpp"

#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/IdList.hpp"
#include "PebblenookCore/Search/StoredVectorDot.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pebblenook {

namespace {

constexpr double largestCode = 127;
// A copy not scanned in this many scans goes (a model no longer in use).
constexpr std::uint64_t idleScans = 8;
constexpr std::size_t stopCheckRows = 4096;
constexpr double infinity = std::numeric_limits<double>::infinity();

double storedValue(const std::uint8_t* bytes) noexcept {
    std::array<std::uint8_t, 4> raw;
    std::memcpy(raw.data(), bytes, 4);
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
    return double(std::bit_cast<float>(raw));
}

// The smallest float at least `x` (x not negative).
float roundedUp(double x) noexcept {
    float f = float(x);
    if (double(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Integer dot products of codes with the query's codes: exact, so every kernel agrees.
[[gnu::noinline]] std::int32_t codeDotPortable(const std::int8_t* codes, const std::int16_t* query, std::size_t count) noexcept {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += std::int32_t(codes[i]) * std::int32_t(query[i]);
    return sum;
}

#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] std::int32_t codeDotAvx2(const std::int8_t* codes, const std::int16_t* query,
                                                                 std::size_t count) noexcept {
    __m256i sums = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i wide = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)));
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(query + i));
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(wide, weights));
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    std::int32_t sum = _mm_cvtsi128_si32(half);
    for (; i < count; ++i) sum += std::int32_t(codes[i]) * std::int32_t(query[i]);
    return sum;
}
#endif

using CodeDot = std::int32_t (*)(const std::int8_t*, const std::int16_t*, std::size_t) noexcept;

CodeDot fastestCodeDot() noexcept {
#if defined(__x86_64__)
    if (StoredVectorDot::fastest() == StoredVectorDot::Kernel::avx2) return codeDotAvx2;
#endif
    return codeDotPortable;
}

bool better(const StoredVectorCopy::Hit& a, const StoredVectorCopy::Hit& b) {
    return a.similarity > b.similarity || (a.similarity == b.similarity && a.fileId < b.fileId);
}

} // namespace

bool StoredVectorCopy::Table::add(std::int64_t id, std::span<const std::uint8_t> stored) {
    if (stored.size() != dims * 4) return false;
    double largest = 0;
    for (std::size_t i = 0; i < dims; ++i) {
        const double value = storedValue(stored.data() + 4 * i);
        // A damaged vector (not a number, infinite) is never a hit.
        if (!std::isfinite(value)) return false;
        largest = std::max(largest, std::abs(value));
    }
    remove(id);
    const float scale = float(largest / largestCode);
    double norm = 0, error = 0;
    const auto row = codes.size();
    codes.resize(row + dims);
    for (std::size_t i = 0; i < dims; ++i) {
        const double value = storedValue(stored.data() + 4 * i);
        const double code = scale > 0 ? std::clamp(std::nearbyint(value / double(scale)), -largestCode, largestCode) : 0.0;
        codes[row + i] = std::int8_t(code);
        const double approximate = double(scale) * code;
        norm += approximate * approximate;
        error += (value - approximate) * (value - approximate);
    }
    slots[id] = std::uint32_t(ids.size());
    ids.push_back(id);
    scales.push_back(scale);
    // Rounded up with room for the double sums' own rounding.
    norms.push_back(roundedUp(std::sqrt(norm) * (1 + 1e-9)));
    errors.push_back(roundedUp(std::sqrt(error) * (1 + 1e-9)));
    return true;
}

void StoredVectorCopy::Table::remove(std::int64_t id) {
    const auto found = slots.find(id);
    if (found == slots.end()) return;
    const std::size_t slot = found->second, last = ids.size() - 1;
    slots.erase(found);
    if (slot != last) {
        ids[slot] = ids[last];
        scales[slot] = scales[last];
        norms[slot] = norms[last];
        errors[slot] = errors[last];
        std::copy_n(codes.begin() + std::ptrdiff_t(last * dims), dims, codes.begin() + std::ptrdiff_t(slot * dims));
        slots[ids[slot]] = std::uint32_t(slot);
    }
    ids.pop_back();
    scales.pop_back();
    norms.pop_back();
    errors.pop_back();
    codes.resize(last * dims);
}

std::size_t StoredVectorCopy::Table::bytes() const {
    return codes.capacity() + ids.capacity() * sizeof(std::int64_t) +
           (scales.capacity() + norms.capacity() + errors.capacity()) * sizeof(float) +
           slots.size() * (sizeof(std::int64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*));
}

StoredVectorCopy::StoredVectorCopy(DatabasePool& pool, std::function<void(std::stop_token)> betweenChunks)
    : pool_(pool), betweenChunks_(std::move(betweenChunks)) {}

StoredVectorCopy::~StoredVectorCopy() {
    {
        std::lock_guard lock(mutex_);
        for (auto& load : loads_) load.thread.request_stop();
    }
    // Joined without the lock, which a finishing load takes to hand over its copy.
    for (auto& load : loads_) {
        if (load.thread.joinable()) load.thread.join();
    }
}

void StoredVectorCopy::waitForLoads() {
    std::unique_lock lock(mutex_);
    loadsChanged_.wait(lock, [&] { return std::all_of(loads_.begin(), loads_.end(), [](const Load& l) { return l.done; }); });
}

void StoredVectorCopy::run(Load& load, std::stop_token stop) {
    std::optional<Table> loaded;
    try {
        loaded = this->load(load.model, load.dims, stop);
    } catch (...) {
        // Stopped, or the read failed: a later scan starts another load.
    }
    std::lock_guard lock(mutex_);
    if (loaded && !stop.stop_requested()) {
        loaded->lastScan = scans_;
        tables_.push_back(std::move(*loaded));
    }
    load.done = true;
    loadsChanged_.notify_all();
}

std::size_t StoredVectorCopy::bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& table : tables_) total += table.bytes();
    return total;
}

bool StoredVectorCopy::catchUp(Connection& db, Table& table) {
    // Entries are numbered without gaps and only the oldest are let go: an entry
    // missing right after the position means changes were lost to this copy.
    const auto first = db.fetchScalar<std::int64_t>("SELECT min(seq) FROM embedding_changes");
    if (first ? *first > table.position + 1 : table.position != 0) return false;
    std::vector<std::int64_t> changed;
    std::int64_t last = table.position;
    db.forEach("SELECT seq, file_id FROM embedding_changes WHERE seq > ? ORDER BY seq", {table.position},
               [&](const Row& row) {
                   last = row.at<std::int64_t>(0);
                   changed.push_back(row.at<std::int64_t>(1));
               });
    if (changed.empty()) return true;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (const auto id : changed) table.remove(id);
    db.forEach("SELECT file_id, vector FROM embeddings\n"
               "WHERE file_id IN (SELECT value FROM json_each(?)) AND model = ? AND dims = ?",
               {IdList::of(changed), table.model, std::int64_t(table.dims)},
               [&](const Row& row) { table.add(row.at<std::int64_t>(0), row.at<BlobBytes>(1)); });
    table.position = last;
    return true;
}

StoredVectorCopy::Table StoredVectorCopy::load(const std::string& model, std::size_t dims, std::stop_token stop) const {
    Table whole;
    whole.model = model;
    whole.dims = dims;
    // One read, its rows counted first so that every array is allocated once at its
    // size: growing them and joining per-thread parts cost several times the read,
    // each copy into memory the system had yet to hand out. The log's last entry is
    // of the same state of the table as the rows.
    cancellableRead(pool_, stop, [&](Connection& db) {
        whole.position = db.fetchScalar<std::int64_t>("SELECT max(seq) FROM embedding_changes").value_or(0);
        const auto rows = std::size_t(std::max<std::int64_t>(
            0, db.fetchScalar<std::int64_t>("SELECT count(*) FROM embeddings WHERE model = ? AND dims = ?",
                                            {model, std::int64_t(dims)})
                   .value_or(0)));
        whole.ids.reserve(rows);
        whole.codes.reserve(rows * dims);
        whole.scales.reserve(rows);
        whole.norms.reserve(rows);
        whole.errors.reserve(rows);
        whole.slots.reserve(rows);
        std::size_t read = 0;
        db.forEach("SELECT file_id, vector FROM embeddings WHERE model = ? AND dims = ?", {model, std::int64_t(dims)},
                   [&](const Row& row) {
                       if (read++ % stopCheckRows == 0) {
                           if (betweenChunks_) betweenChunks_(stop);
                           if (stop.stop_requested()) throw SearchCancelled();
                       }
                       whole.add(row.at<std::int64_t>(0), row.at<BlobBytes>(1));
                   });
    });
    return whole;
}

std::optional<std::vector<StoredVectorCopy::Hit>> StoredVectorCopy::best(const std::string& model,
                                                                         std::span<const float> query, double minimum,
                                                                         std::size_t count, const SQLCondition& conditions,
                                                                         std::stop_token stop) {
    if (query.empty()) return std::nullopt;
    if (!std::all_of(query.begin(), query.end(), [](float x) { return std::isfinite(x); })) return std::nullopt;
    if (count == 0) return std::vector<Hit>{};

    std::lock_guard lock(mutex_);
    ++scans_;
    std::erase_if(tables_, [&](const Table& t) { return t.lastScan + idleScans < scans_; });
    // A finished load's thread has only to return: joined here.
    std::erase_if(loads_, [](const Load& l) { return l.done; });
    const auto held = std::find_if(tables_.begin(), tables_.end(),
                                   [&](const Table& t) { return t.model == model && t.dims == query.size(); });
    if (held == tables_.end()) {
        if (std::none_of(loads_.begin(), loads_.end(), [&](const Load& l) { return l.model == model && l.dims == query.size(); })) {
            auto& load = loads_.emplace_back();
            load.model = model;
            load.dims = query.size();
            // The thread hands its copy over under the lock, which is held until it is stored.
            try {
                load.thread = std::jthread([this, &load](std::stop_token token) { run(load, token); });
            } catch (const std::system_error&) {
                loads_.pop_back();  // no thread to be had now: a later scan tries again
            }
        }
        return std::nullopt;
    }
    Table& copy = *held;
    copy.lastScan = scans_;
    const std::size_t dims = copy.dims;

    // The changes are taken in and the rows scored in one read: the hits are those of one state of the table.
    bool behind = false;
    auto found = cancellableRead(pool_, stop, [&](Connection& db) -> std::optional<std::vector<Hit>> {
        if (!catchUp(db, copy)) {
            behind = true;
            return std::nullopt;
        }
        const std::size_t rows = copy.ids.size();
        if (rows == 0) return std::vector<Hit>{};

        // The query as 16-bit codes, as fine as the products' integer sums allow.
        double largest = 0, queryNorm = 0, queryError = 0;
        for (const float x : query) largest = std::max(largest, std::abs(double(x)));
        const double limit = std::min(32767.0, std::floor(double(std::numeric_limits<std::int32_t>::max()) / (largestCode * double(dims))));
        const double queryScale = largest > 0 ? limit / largest : 0;
        std::vector<std::int16_t> queryCodes(dims);
        for (std::size_t i = 0; i < dims; ++i) {
            const double x = query[i];
            const double code = std::nearbyint(x * queryScale);
            queryCodes[i] = std::int16_t(code);
            const double rest = x - (queryScale > 0 ? code / queryScale : 0.0);
            queryNorm += x * x;
            queryError += rest * rest;
        }
        queryNorm = std::sqrt(queryNorm) * (1 + 1e-9);
        queryError = std::sqrt(queryError) * (1 + 1e-9);
        // How far the scan's single-precision dot product may lie from the exact one, per unit of both norms.
        const double rounding = double(dims + 16) * 0x1p-23;

        // Each copy's similarity lies within its bound of the stored vector's:
        // (s c + e) . (q' + d) = s c . q' + s c . d + e . q, with |s c . d| <= |s c| |d| and |e . q| <= |e| |q|.
        const CodeDot codeDot = fastestCodeDot();
        // Kept between scans: memory new to the process costs a page fault a page, more than the scoring.
        auto& upper = upper_;
        auto& lower = lower_;
        upper.resize(rows);
        lower.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            if (r % stopCheckRows == 0 && stop.stop_requested()) throw SearchCancelled();
            const std::int32_t sum = codeDot(copy.codes.data() + r * dims, queryCodes.data(), dims);
            const double approximate = queryScale > 0 ? double(copy.scales[r]) * double(sum) / queryScale : 0.0;
            const double norm = copy.norms[r], error = copy.errors[r];
            const double bound = norm * queryError + error * queryNorm + rounding * (norm + error) * queryNorm;
            upper[r] = approximate + bound;
            lower[r] = approximate - bound;
        }

        // Rows below the count-th best lower bound can never be among the best.
        double threshold = minimum;
        if (rows >= count) {
            auto& lowest = lowest_;
            lowest.assign(lower.begin(), lower.begin() + std::ptrdiff_t(rows));
            std::nth_element(lowest.begin(), lowest.begin() + std::ptrdiff_t(count - 1), lowest.end(), std::greater<>());
            threshold = std::max(threshold, lowest[count - 1]);
        }
        auto& order = order_;
        order.resize(rows);
        std::iota(order.begin(), order.end(), 0u);
        const auto higher = [&](std::uint32_t a, std::uint32_t b) { return upper[a] > upper[b]; };

        // Rows in batches of falling upper bounds, each read and scored as the table scan
        // scores it, until no row left can reach the best.
        std::vector<Hit> best;
        {
            auto from = order.begin();
            auto to = std::partition(order.begin(), order.end(), [&](std::uint32_t r) { return upper[r] >= threshold; });
            // Every row past `to` has an upper bound below `ceiling` (or at it, when `strict` is false).
            double ceiling = threshold;
            bool strict = true;
            std::size_t batch = std::size_t(to - from);
            for (;;) {
                std::vector<std::int64_t> ids;
                for (auto it = from; it != to; ++it) {
                    if (upper[*it] >= minimum) ids.push_back(copy.ids[*it]);
                }
                if (!ids.empty() && !conditions.sql.empty()) {
                    std::vector<DatabaseValue> arguments{IdList::of(ids)};
                    arguments.insert(arguments.end(), conditions.arguments.begin(), conditions.arguments.end());
                    ids = db.fetchAll<std::int64_t>("SELECT f.id FROM files f JOIN drives d ON d.id = f.drive_id\n"
                                                    "WHERE f.id IN (SELECT value FROM json_each(?))" + conditions.sql,
                                                    arguments, [](const Row& row) { return row.at<std::int64_t>(0); });
                }
                if (!ids.empty()) {
                    db.forEach("SELECT file_id, vector FROM embeddings\n"
                               "WHERE file_id IN (SELECT value FROM json_each(?)) AND model = ? AND dims = ?",
                               {IdList::of(ids), model, std::int64_t(dims)}, [&](const Row& row) {
                                   const auto stored = row.at<BlobBytes>(1);
                                   if (stored.size() != dims * sizeof(float)) return;
                                   const double similarity = StoredVectorDot::dot(stored.data(), query.data(), dims);
                                   if (similarity >= minimum) best.push_back({row.at<std::int64_t>(0), similarity});
                               });
                    std::sort(best.begin(), best.end(), better);
                    if (best.size() > count) best.resize(count);
                }
                if (to == order.end() || (strict ? ceiling <= minimum : ceiling < minimum)) break;
                if (best.size() == count && (strict ? best.back().similarity >= ceiling : best.back().similarity > ceiling)) break;
                // Rows were filtered out or are gone from the table: the next ones.
                batch = std::max(2 * batch, 2 * count);
                from = to;
                to = from + std::ptrdiff_t(std::min<std::size_t>(batch, std::size_t(order.end() - from)));
                if (to != order.end()) std::nth_element(from, to - 1, order.end(), higher);
                ceiling = infinity;
                for (auto it = from; it != to; ++it) ceiling = std::min(ceiling, upper[*it]);
                strict = false;
            }
        }
        return best;
    });
    if (behind) std::erase_if(tables_, [&](const Table& t) { return &t == &copy; });
    return found;
}

} // namespace pebblenook

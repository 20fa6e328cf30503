#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace pebblenook {

class Connection;

// The in-memory matrix of every stored face vector of the current face model,
// one row of 512 floats a face, so that one matrix-vector product scores a face
// against all others. A cache of the faces table: filled on first use, kept in
// step by appends, thrown away whenever stored faces are deleted.
//
// Every member but `reset()` and the codec expects the caller to hold `lock`,
// taken inside a catalogue transaction, never around one.
class FaceIndex {
public:
    static constexpr std::size_t dimensions = 512;
    // A stored vector: 512 half-precision numbers, little-endian, nothing else.
    static constexpr std::size_t blobBytes = dimensions * 2;
    // A dot product keeps this many partial sums, sum j adding the dimensions j,
    // j + 16, ... in order; the total adds them from the first to the last.
    static constexpr std::size_t sumLanes = 16;

    // The blob of a vector: each value as binary16, rounded to nearest even.
    static std::vector<std::uint8_t> encode(std::span<const float> vector);
    // The 512 values of a blob; none unless it is exactly 1024 bytes.
    static std::optional<std::vector<float>> decode(std::span<const std::uint8_t> blob);

    // Empties the index so that the next load rereads the table. Takes `lock` itself.
    void reset();
    // Loads every face of the current model with a well-formed blob, in ascending
    // id, unless already loaded. Database errors reach the caller, leaving the index unloaded.
    void loadIfNeeded(Connection& db);
    // Adds one row, only to a loaded index, for a 512-value vector; an id already held
    // keeps its row, which takes the new vector.
    void append(std::int64_t id, std::span<const float> vector);
    // The dot product of `vector` with every row, in row order; empty for an empty
    // index or a vector that is not 512 values long.
    std::vector<float> similarities(std::span<const float> vector) const;
    // The same into `out` (resized to the row count), for callers that score many.
    void similarities(std::span<const float> vector, std::vector<float>& out) const;
    // The dot product of two 512-value vectors, summed exactly as `similarities` sums,
    // for callers that score rows against rows.
    static float dot(const float* a, const float* b) noexcept;

    std::mutex lock;
    bool loaded = false;
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, std::size_t> row;
    std::vector<float> matrix;
};

} // namespace pebblenook

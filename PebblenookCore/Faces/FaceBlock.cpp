#include "PebblenookCore/Faces/FaceBlock.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace pebblenook {

namespace {

constexpr std::size_t dimensions = FaceIndex::dimensions;
// Vectors a group packs, and partial sums a dot keeps.
constexpr std::size_t lanes = FaceIndex::sumLanes;
// Dimensions each partial sum adds.
constexpr std::size_t steps = dimensions / lanes;
constexpr std::size_t groupFloats = lanes * dimensions;
constexpr std::size_t cacheLine = 64;
// Faces scored against one group before the next: their vectors stay in cache
// while the group's are reused.
constexpr std::size_t facesPerBlock = 48;

// Eight floats for AVX2, four for what every x86-64 processor has.
using Wide = float __attribute__((vector_size(32)));
using Narrow = float __attribute__((vector_size(16)));

struct Scoring {
    const float* packed;
    std::size_t size;
    std::span<const float* const> faces;
    float* out;
};

// Scores `Rows` faces against one group as `FaceIndex::dot` would: partial sum j
// over the dimensions j, j + 16, ... in order, then the sums from first to last.
// Products and sums round separately; this file is built without contraction and
// no target here has fused multiply-add, which would round differently.
template <class Vector, std::size_t Rows>
[[gnu::always_inline]] inline void scoreTile(const float* const* faces, const float* group, float* out,
                                             std::size_t stride, std::size_t columns) {
    constexpr std::size_t parts = lanes * sizeof(float) / sizeof(Vector);
    Vector total[Rows][parts] = {};
    for (std::size_t j = 0; j < lanes; ++j) {
        Vector sum[Rows][parts] = {};
        const float* slice = group + j * steps * lanes;
        for (std::size_t i = 0; i < steps; ++i, slice += lanes) {
            Vector values[parts];
#pragma GCC unroll 4
            for (std::size_t p = 0; p < parts; ++p) std::memcpy(&values[p], slice + p * lanes / parts, sizeof(Vector));
            // Unrolled at every optimisation level, so that the sums stay in registers.
#pragma GCC unroll 8
            for (std::size_t r = 0; r < Rows; ++r) {
                const float value = faces[r][i * lanes + j];
#pragma GCC unroll 4
                for (std::size_t p = 0; p < parts; ++p) sum[r][p] += value * values[p];
            }
        }
#pragma GCC unroll 8
        for (std::size_t r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
            for (std::size_t p = 0; p < parts; ++p) total[r][p] += sum[r][p];
        }
    }
    for (std::size_t r = 0; r < Rows; ++r) {
        float values[lanes];
        std::memcpy(values, total[r], sizeof values);
        std::copy_n(values, columns, out + r * stride);
    }
}

// A tile of `count` faces, at most `Rows`.
template <class Vector, std::size_t Rows>
[[gnu::always_inline]] inline void scorePartialTile(std::size_t count, const float* const* faces, const float* group,
                                                    float* out, std::size_t stride, std::size_t columns) {
    if constexpr (Rows > 1) {
        if (count < Rows) return scorePartialTile<Vector, Rows - 1>(count, faces, group, out, stride, columns);
    }
    scoreTile<Vector, Rows>(faces, group, out, stride, columns);
}

// `TileRows` faces at a time: as many as leave registers for a group's values.
template <class Vector, std::size_t TileRows>
[[gnu::always_inline]] inline void scoreAll(const Scoring& s) {
    const std::size_t groups = (s.size + lanes - 1) / lanes;
    for (std::size_t first = 0; first < s.faces.size(); first += facesPerBlock) {
        const std::size_t end = std::min(s.faces.size(), first + facesPerBlock);
        for (std::size_t g = 0; g < groups; ++g) {
            const float* group = s.packed + g * groupFloats;
            const std::size_t columns = std::min(lanes, s.size - g * lanes);
            for (std::size_t f = first; f < end; f += TileRows) {
                scorePartialTile<Vector, TileRows>(std::min(TileRows, end - f), s.faces.data() + f, group,
                                                   s.out + f * s.size + g * lanes, s.size, columns);
            }
        }
    }
}

[[gnu::noinline]] void scorePortable(const Scoring& s) { scoreAll<Narrow, 2>(s); }

#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] void scoreAvx2(const Scoring& s) { scoreAll<Wide, 6>(s); }
#endif

} // namespace

bool FaceBlock::runs(Kernel kernel) noexcept {
    if (kernel == Kernel::portable) return true;
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

FaceBlock::Kernel FaceBlock::fastest() noexcept {
    static const Kernel kernel = runs(Kernel::avx2) ? Kernel::avx2 : Kernel::portable;
    return kernel;
}

FaceBlock::FaceBlock(std::span<const float* const> vectors) : size_(vectors.size()) {
    const std::size_t groups = (size_ + lanes - 1) / lanes;
    storage_.assign(groups * groupFloats + cacheLine / sizeof(float), 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    offset_ = ((cacheLine - address % cacheLine) % cacheLine) / sizeof(float);
    float* packed = storage_.data() + offset_;
    for (std::size_t k = 0; k < size_; ++k) {
        float* group = packed + (k / lanes) * groupFloats;
        for (std::size_t d = 0; d < dimensions; ++d) {
            const std::size_t j = d % lanes;
            const std::size_t i = d / lanes;
            group[(j * steps + i) * lanes + k % lanes] = vectors[k][d];
        }
    }
}

void FaceBlock::similarities(std::span<const float* const> faces, std::span<float> out, Kernel kernel) const {
    if (size_ != 0 && out.size() / size_ < faces.size()) {
        throw std::invalid_argument("FaceBlock: too little room for the similarities");
    }
    if (size_ == 0 || faces.empty()) return;
    const Scoring scoring{packed(), size_, faces, out.data()};
#if defined(__x86_64__)
    if (kernel == Kernel::avx2 && runs(kernel)) return scoreAvx2(scoring);
#endif
    scorePortable(scoring);
}

} // namespace pebblenook

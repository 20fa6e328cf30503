#include "PebblenookCore/Search/StoredVectorDot.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pebblenook {

namespace {

constexpr std::size_t lanes = 8;

float storedFloat(const std::uint8_t* bytes) noexcept {
    std::array<std::uint8_t, 4> raw;
    std::memcpy(raw.data(), bytes, 4);
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
    return std::bit_cast<float>(raw);
}

float rest(std::array<float, lanes> sums, const std::uint8_t* stored, const float* query, std::size_t from,
           std::size_t count) noexcept {
    float total = 0;
    for (float sum : sums) total += sum;
    for (std::size_t i = from; i < count; ++i) total += storedFloat(stored + 4 * i) * query[i];
    return total;
}

// What every processor runs; the compiler keeps the sums in vector registers where it can.
[[gnu::noinline]] float portable(const std::uint8_t* stored, const float* query, std::size_t count) noexcept {
    std::array<float, lanes> sums{};
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) sums[lane] += storedFloat(stored + 4 * (i + lane)) * query[i + lane];
    }
    return rest(sums, stored, query, i, count);
}

#if defined(__x86_64__)
using Wide = float __attribute__((vector_size(32)));

// The eight sums in one 256-bit register, each lane adding in the portable order.
// Products and sums round separately (no fused multiply-add: this file is built
// without contraction).
[[gnu::noinline, gnu::target("avx2")]] float avx2(const std::uint8_t* stored, const float* query,
                                                  std::size_t count) noexcept {
    Wide sums{};
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Wide values, weights;
        std::memcpy(&values, stored + 4 * i, sizeof values);
        std::memcpy(&weights, query + i, sizeof weights);
        sums += values * weights;
    }
    std::array<float, lanes> out;
    std::memcpy(out.data(), &sums, sizeof sums);
    return rest(out, stored, query, i, count);
}
#endif

} // namespace

bool StoredVectorDot::runs(Kernel kernel) noexcept {
    if (kernel == Kernel::portable) return true;
#if defined(__x86_64__)
    // The wide kernel reads the stored bytes as floats as they are: little-endian only.
    return std::endian::native == std::endian::little && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

StoredVectorDot::Kernel StoredVectorDot::fastest() noexcept {
    static const Kernel kernel = runs(Kernel::avx2) ? Kernel::avx2 : Kernel::portable;
    return kernel;
}

float StoredVectorDot::dot(const std::uint8_t* stored, const float* query, std::size_t count, Kernel kernel) noexcept {
#if defined(__x86_64__)
    if (kernel == Kernel::avx2 && runs(kernel)) return avx2(stored, query, count);
#endif
    return portable(stored, query, count);
}

} // namespace pebblenook

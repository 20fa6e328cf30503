/*
 * Checks that each dot-product kernel this processor can run returns, bit for bit, the same float
 * as a written-out reference, over lengths with and without a tail and stored bytes placed at
 * unaligned offsets.
 */
#include "PebblenookCore/Search/StoredVectorDot.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

using namespace pebblenook;

namespace {

// The portable sum written out: eight partial sums, then the tail.
float reference(const std::vector<float>& a, const std::vector<float>& b) {
    // Element i+lane always joins partial sum lane, so the float additions happen in a fixed
    // order; the kernels must add in this same order, since the test compares bits.
    float sums[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const float product = a[i + lane] * b[i + lane];
            sums[lane] = sums[lane] + product;
        }
    }
    // The eight lanes fold in index order before the tail; with 9 values, one block fills all
    // lanes, then a[8]*b[8] is added last.
    float total = 0;
    for (float sum : sums) total = total + sum;
    for (; i < a.size(); ++i) {
        const float product = a[i] * b[i];
        total = total + product;
    }
    return total;
}

} // namespace

// Every kernel this processor runs gives the reference sum to the bit, for lengths
// with and without a tail and stored bytes at every alignment.
TEST(StoredVectorDot, EveryKernelSumsInTheSameOrder) {
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    std::vector<StoredVectorDot::Kernel> kernels;
    // A kernel this processor cannot run is skipped, so without avx2 only the portable one is
    // checked.
    for (auto kernel : {StoredVectorDot::Kernel::portable, StoredVectorDot::Kernel::avx2}) {
        if (StoredVectorDot::runs(kernel)) kernels.push_back(kernel);
    }
    // Zero is the empty case (no copy, reference returns 0); 7 is tail only, 8 has no tail, 9 and
    // 509 leave a tail.
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 384u, 509u, 512u}) {
        for (std::size_t offset : {0u, 1u, 3u}) {
            std::vector<float> stored(count), query(count);
            for (auto& x : stored) x = normal(random);
            for (auto& x : query) x = normal(random);
            std::vector<std::uint8_t> bytes(offset + count * 4 + 1);
            if (count > 0) std::memcpy(bytes.data() + offset, stored.data(), count * 4);
            const float expected = reference(stored, query);
            for (auto kernel : kernels) {
                const float got = StoredVectorDot::dot(bytes.data() + offset, query.data(), count, kernel);
                // Comparing bit patterns catches differences that float == would miss, such as a
                // zero of the other sign.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                    << "kernel " << int(kernel) << ", " << count << " values at offset " << offset;
            }
        }
    }
}

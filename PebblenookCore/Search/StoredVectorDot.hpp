#pragma once

#include <cstddef>
#include <cstdint>

namespace pebblenook {

// The dot product of a stored vector (little-endian floats at any alignment) with
// a query, for the vector scan. Eight running sums, sum j adding the values j,
// j + 8, ... in order, then the sums from first to last and the rest one by one:
// every kernel sums in this order, so scores do not depend on the processor.
class StoredVectorDot {
public:
    enum class Kernel { portable, avx2 };
    // The fastest kernel this processor runs, chosen once at run time: the build
    // cannot assume the user's processor.
    static Kernel fastest() noexcept;
    // Whether this processor runs `kernel`.
    static bool runs(Kernel kernel) noexcept;

    // A kernel this processor lacks gives way to the portable one.
    static float dot(const std::uint8_t* stored, const float* query, std::size_t count, Kernel kernel = fastest()) noexcept;
};

} // namespace pebblenook

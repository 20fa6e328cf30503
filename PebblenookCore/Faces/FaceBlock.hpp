#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace pebblenook {

// Face vectors packed so that many faces are scored against all of them as one
// blocked matrix product. Every similarity is summed in exactly the order
// `FaceIndex::dot` sums it, so a value scored here equals the pair scored alone
// to the last bit: decisions taken on either agree.
class FaceBlock {
public:
    enum class Kernel { portable, avx2 };
    // The fastest kernel this processor runs.
    static Kernel fastest() noexcept;
    // Whether this processor runs `kernel`.
    static bool runs(Kernel kernel) noexcept;

    // Packs `vectors` (each 512 floats) in the order given.
    explicit FaceBlock(std::span<const float* const> vectors);

    std::size_t size() const noexcept { return size_; }
    // The similarity of face f to packed vector k goes to out[f * size() + k].
    // `out` holds at least faces.size() * size() values, or std::invalid_argument is
    // thrown. A kernel this processor lacks gives way to the portable one.
    void similarities(std::span<const float* const> faces, std::span<float> out, Kernel kernel = fastest()) const;

private:
    const float* packed() const noexcept { return storage_.data() + offset_; }

    std::size_t size_;
    // Per group of 16 vectors (the last padded with zeros), for each partial sum
    // of a dot in turn, the dimensions it adds; per dimension, that value of the
    // 16 vectors side by side. Starts on a cache line, `offset_` floats in.
    std::vector<float> storage_;
    std::size_t offset_ = 0;
};

} // namespace pebblenook

#include "PebblenookCore/Faces/FaceIndex.hpp"

#include "PebblenookCore/Database/Connection.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pebblenook {

namespace {

// binary32 to binary16, round to nearest even; beyond the range gives infinity.
std::uint16_t toHalf(float value) {
    constexpr std::uint32_t infinity = 255u << 23;
    constexpr std::uint32_t halfOverflow = (127u + 16u) << 23;  // 65536
    constexpr std::uint32_t subnormalMagic = ((127u - 15u) + (23u - 10u) + 1u) << 23;
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = bits & 0x80000000u;
    bits ^= sign;
    std::uint16_t half;
    if (bits >= halfOverflow) {
        half = bits > infinity ? 0x7e00 : 0x7c00;
    } else if (bits < (113u << 23)) {
        // Below the smallest normal half: the float addition rounds to nearest even.
        const float shifted = std::bit_cast<float>(bits) + std::bit_cast<float>(subnormalMagic);
        half = std::uint16_t(std::bit_cast<std::uint32_t>(shifted) - subnormalMagic);
    } else {
        const std::uint32_t odd = (bits >> 13) & 1u;
        bits += ((15u - 127u) << 23) + 0xfffu + odd;
        half = std::uint16_t(bits >> 13);
    }
    return std::uint16_t(half | (sign >> 16));
}

float fromHalf(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

} // namespace

// Independent partial sums let the compiler keep several vector lanes busy.
float FaceIndex::dot(const float* a, const float* b) noexcept {
    constexpr std::size_t lanes = sumLanes;
    float sums[lanes] = {};
    for (std::size_t i = 0; i < dimensions; i += lanes) {
        for (std::size_t j = 0; j < lanes; ++j) sums[j] += a[i + j] * b[i + j];
    }
    float total = 0;
    for (float sum : sums) total += sum;
    return total;
}

std::vector<std::uint8_t> FaceIndex::encode(std::span<const float> vector) {
    std::vector<std::uint8_t> blob(vector.size() * 2);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const auto half = toHalf(vector[i]);
        blob[2 * i] = std::uint8_t(half & 0xff);
        blob[2 * i + 1] = std::uint8_t(half >> 8);
    }
    return blob;
}

std::optional<std::vector<float>> FaceIndex::decode(std::span<const std::uint8_t> blob) {
    if (blob.size() != blobBytes) return std::nullopt;
    std::vector<float> vector(dimensions);
    for (std::size_t i = 0; i < dimensions; ++i) {
        vector[i] = fromHalf(std::uint16_t(blob[2 * i] | (blob[2 * i + 1] << 8)));
    }
    return vector;
}

void FaceIndex::reset() {
    const std::scoped_lock guard(lock);
    loaded = false;
    ids.clear();
    row.clear();
    matrix.clear();
}

void FaceIndex::loadIfNeeded(Connection& db) {
    if (loaded) return;
    ids.clear();
    row.clear();
    matrix.clear();
    db.forEach("SELECT id, vector FROM faces WHERE model = ? ORDER BY id", {FaceModel::name}, [&](const Row& r) {
        const auto blob = r.get<BlobBytes>("vector");
        if (blob.size() != blobBytes) return;
        const auto vector = decode(blob);
        const auto id = r.get<std::int64_t>("id");
        row[id] = ids.size();
        ids.push_back(id);
        matrix.insert(matrix.end(), vector->begin(), vector->end());
    });
    loaded = true;
}

void FaceIndex::append(std::int64_t id, std::span<const float> vector) {
    if (!loaded || vector.size() != dimensions) return;
    // A row already held keeps its place and takes the vector the face has now.
    if (const auto held = row.find(id); held != row.end()) {
        std::copy(vector.begin(), vector.end(), matrix.begin() + std::ptrdiff_t(held->second * dimensions));
        return;
    }
    row[id] = ids.size();
    ids.push_back(id);
    matrix.insert(matrix.end(), vector.begin(), vector.end());
}

std::vector<float> FaceIndex::similarities(std::span<const float> vector) const {
    std::vector<float> out;
    similarities(vector, out);
    return out;
}

void FaceIndex::similarities(std::span<const float> vector, std::vector<float>& out) const {
    if (ids.empty() || vector.size() != dimensions) {
        out.clear();
        return;
    }
    out.resize(ids.size());
    const float* rows = matrix.data();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = dot(rows + i * dimensions, vector.data());
}

} // namespace pebblenook

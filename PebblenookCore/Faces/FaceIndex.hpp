#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pebblenook {

// The in-memory index of face vectors (512 floats a row). The catalogue owns it;
// the face operations fill it on first use and keep it in step, under `lock`.
struct FaceIndex {
    static constexpr int dimensions = 512;

    std::mutex lock;
    bool loaded = false;
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, std::size_t> row;
    std::vector<float> matrix;
};

} // namespace pebblenook

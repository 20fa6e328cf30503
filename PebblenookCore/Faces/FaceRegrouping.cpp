#include "PebblenookCore/Faces/FaceRegrouping.hpp"

#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Faces/FaceMatch.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace pebblenook {

namespace {

// The mean of the three highest values, summed highest first as placing sums them.
float bestThreeMean(std::span<const std::uint32_t> rows, const float* similarity) {
    std::array<float, 3> best{};
    std::size_t kept = 0;
    for (const auto row : rows) {
        float value = similarity[row];
        if (kept < best.size()) {
            best[kept++] = value;
        } else if (value <= best[2]) {
            continue;
        } else {
            best[2] = value;
        }
        for (std::size_t i = kept - 1; i > 0 && best[i] > best[i - 1]; --i) std::swap(best[i], best[i - 1]);
    }
    float sum = 0;
    for (std::size_t i = 0; i < kept; ++i) sum += best[i];
    return sum / float(kept);
}

} // namespace

std::optional<std::vector<std::int64_t>> FaceRegrouping::groups(std::span<const std::int64_t> ids,
                                                                std::span<const float> matrix, std::stop_token stop) {
    constexpr std::size_t dims = FaceIndex::dimensions;
    const std::size_t n = ids.size();
    if (matrix.size() != n * dims) throw std::invalid_argument("face matrix does not match its ids");

    std::vector<std::int64_t> groupOf(n);
    // Groups are founded in ascending id, so a group's index orders groups as their ids do.
    std::vector<std::uint32_t> groupIndexOf(n);
    std::vector<std::vector<std::uint32_t>> members;
    std::vector<float> similarities(block * n);
    std::vector<std::uint32_t> candidates;

    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t end = std::min(n, first + block);
        for (std::size_t r = 0; r + 1 < end; ++r) {
            const float* earlier = matrix.data() + r * dims;
            for (std::size_t k = std::max(first, r + 1); k < end; ++k) {
                similarities[(k - first) * n + r] = FaceIndex::dot(matrix.data() + k * dims, earlier);
            }
        }
        for (std::size_t k = first; k < end; ++k) {
            if (stop.stop_requested()) return std::nullopt;
            const float* similarity = similarities.data() + (k - first) * n;
            candidates.clear();
            for (std::size_t r = 0; r < k; ++r) {
                if (similarity[r] >= FaceMatch::group) candidates.push_back(groupIndexOf[r]);
            }
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

            std::optional<std::pair<std::uint32_t, float>> chosen;
            for (const auto group : candidates) {
                const float mean = bestThreeMean(members[group], similarity);
                if (mean >= FaceMatch::groupWhole && (!chosen || mean > chosen->second)) chosen.emplace(group, mean);
            }
            const auto group = chosen ? chosen->first : std::uint32_t(members.size());
            if (!chosen) members.emplace_back();
            members[group].push_back(std::uint32_t(k));
            groupIndexOf[k] = group;
            groupOf[k] = ids[members[group].front()];
        }
    }
    return groupOf;
}

} // namespace pebblenook

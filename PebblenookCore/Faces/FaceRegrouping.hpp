#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace pebblenook {

// The look-alike groups of unnamed faces rebuilt from scratch: the grouping rule of
// placing replayed in ascending face id, each face compared only with the faces
// before it. Works on vectors alone, off the database.
class FaceRegrouping {
public:
    // Faces scored at once against the rows before them, so that each earlier row
    // is read from memory once a block rather than once a face.
    static constexpr std::size_t block = 32;

    // `ids` in ascending order, `matrix` their 512-value vectors row by row. Returns
    // the group (a founding face id) of each face in the order of `ids`, or none when
    // `stop` was requested before the last face was grouped.
    static std::optional<std::vector<std::int64_t>> groups(std::span<const std::int64_t> ids,
                                                           std::span<const float> matrix, std::stop_token stop = {});

    FaceRegrouping() = delete;
};

} // namespace pebblenook

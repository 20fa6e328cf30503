#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace pebblenook {

// `items` cut into consecutive slices of at most `size` elements, in order; every slice
// is full but possibly the last. The slices view `items`, which must outlive them.
template <class T>
std::vector<std::span<const T>> chunked(const std::vector<T>& items, std::size_t size) {
    if (size == 0) throw std::invalid_argument("chunked: the slice size must be at least 1");
    std::vector<std::span<const T>> slices;
    slices.reserve((items.size() + size - 1) / size);
    const std::span<const T> all(items);
    for (std::size_t offset = 0; offset < all.size(); offset += size) {
        slices.push_back(all.subspan(offset, std::min(size, all.size() - offset)));
    }
    return slices;
}

} // namespace pebblenook

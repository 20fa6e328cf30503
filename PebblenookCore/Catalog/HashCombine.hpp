/*
 * Folds each value's std::hash into a running seed, so the order in which values are added changes
 * the result; overloads handle dates, optionals and vectors.
 */
#pragma once

#include "PebblenookCore/Catalog/Date.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace pebblenook {

// Folds the hashes of several values into one, order-sensitive.
class HashCombine {
public:
    template <class T>
    HashCombine& add(const T& value) {
        seed_ ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2);
        return *this;
    }
    HashCombine& add(Date value) { return add(secondsSince1970(value)); }
    template <class T>
    HashCombine& add(const std::optional<T>& value) {
        // Adds the presence flag first, so none and a present value hash differently.
        add(value.has_value());
        if (value) add(*value);
        return *this;
    }
    template <class T>
    HashCombine& add(const std::vector<T>& values) {
        // Adds the length first, so splitting the same elements between vectors differently
        // changes the hash.
        add(values.size());
        for (const auto& v : values) add(v);
        return *this;
    }
    std::size_t value() const noexcept { return seed_; }

private:
    std::size_t seed_ = 0;
};

} // namespace pebblenook

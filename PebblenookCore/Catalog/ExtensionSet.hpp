#pragma once

#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pebblenook {

// A fixed set of lower-case file extensions (without the dot), kept in its stored order.
class ExtensionSet {
public:
    ExtensionSet(std::initializer_list<std::string_view> members) : ordered_(members), lookup_(members) {}

    bool contains(std::string_view ext) const { return lookup_.count(ext) > 0; }
    std::size_t size() const noexcept { return ordered_.size(); }
    auto begin() const noexcept { return ordered_.begin(); }
    auto end() const noexcept { return ordered_.end(); }

private:
    std::vector<std::string_view> ordered_;
    std::unordered_set<std::string_view> lookup_;
};

} // namespace pebblenook

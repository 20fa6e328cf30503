#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// Identity helpers for recognising a volume that comes back: its sorted
// top-level names, a short fingerprint, and the similarity of two name lists.
namespace Fingerprint {

constexpr std::size_t length = 24;

// The visible top-level names of a folder minus the system's own, sorted by
// Unicode scalar values after canonical composition. Empty when unreadable.
std::vector<std::string> topLevel(const std::filesystem::path& folder);

// The first 24 hexadecimal digits of SHA-256 over the format text, the size in
// decimal and the names joined by line feeds.
std::string make(std::string_view filesystem, std::int64_t totalBytes, const std::vector<std::string>& topLevel);

// The Jaccard index of the two lists taken as sets, leaving out the names that every volume
// gets (lost+found, trash folders) unless neither list has any other; 1.0 when both are empty.
double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace Fingerprint

} // namespace pebblenook

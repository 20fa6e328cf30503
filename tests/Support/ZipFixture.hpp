#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook::test {

// Writes a zip of the named entries (deflated) with Debian's python3; fails the
// running test when that fails.
void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries);

// A one-paragraph-per-line word-processor document in the two zip formats.
void writeDocx(const std::filesystem::path& file, const std::vector<std::string>& paragraphs);
void writeOdt(const std::filesystem::path& file, const std::vector<std::string>& paragraphs);

} // namespace pebblenook::test

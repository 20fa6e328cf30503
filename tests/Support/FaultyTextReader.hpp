#pragma once

#include <filesystem>
#include <string>

namespace pebblenook::test {

// A text reader program for TextRecognizer::programVariable, written into `folder`: its
// first `faultyStarts` starts run the stand-in reader (StandInTextReader/main.cpp), which
// meets each dark picture with `fault` and answers light ones with a line naming their
// size; the starts after those run the real reader.
std::filesystem::path faultyTextReader(const std::filesystem::path& folder, const std::string& fault,
                                       int faultyStarts = 1'000'000);
// How often the program written into `folder` was started.
int textReaderStarts(const std::filesystem::path& folder);

} // namespace pebblenook::test

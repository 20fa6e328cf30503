#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// A text reader program for TextRecognizer::programVariable, written into `folder`: its
// first `faultyStarts` starts run the stand-in reader (StandInTextReader/main.cpp), which
// meets each dark picture with `fault` and answers light ones with a line naming their
// size; the starts after those run the real reader.
std::filesystem::path faultyTextReader(const std::filesystem::path& folder, const std::string& fault,
                                       int faultyStarts = 1'000'000);
// A fault of the stand-in reader in the middle of a picture, and how the recogniser says
// that its reader ended.
struct ReaderFault {
    std::string name;
    std::string why;
};
// Each of them: it exits, is killed, answers garbage, announces an oversized frame.
const std::vector<ReaderFault>& readerFaults();
// How often the program written into `folder` was started.
int textReaderStarts(const std::filesystem::path& folder);

} // namespace pebblenook::test

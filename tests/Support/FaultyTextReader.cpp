#include "Support/FaultyTextReader.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {

namespace {

std::filesystem::path startsFile(const std::filesystem::path& folder) { return folder / "text-reader-starts"; }

} // namespace

std::filesystem::path faultyTextReader(const std::filesystem::path& folder, const std::string& fault,
                                       int faultyStarts) {
    const auto program = folder / ("text-reader-" + fault);
    const auto starts = startsFile(folder).string();
    {
        std::ofstream out(program);
        out << "#!/bin/sh\n"
            << "n=$(cat '" << starts << "' 2>/dev/null || echo 0)\n"
            << "echo $((n + 1)) > '" << starts << "'\n"
            << "if [ \"$n\" -lt " << faultyStarts << " ]; then exec '" << PEBBLENOOK_STAND_IN_TEXT_READER << "' "
            << fault << " \"$@\"; fi\n"
            << "exec '" << PEBBLENOOK_REAL_TEXT_READER << "' \"$@\"\n";
        EXPECT_TRUE(out.good()) << program;
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

const std::vector<ReaderFault>& readerFaults() {
    static const std::vector<ReaderFault> faults = {
        {"exits", "the text reader exited with status 1"},
        {"killed", "the text reader was killed by signal 9"},
        {"garbage", "the text reader's answer could not be read"},
        {"oversized", "the text reader sent a frame of 67108865 bytes"},
    };
    return faults;
}

int textReaderStarts(const std::filesystem::path& folder) {
    std::ifstream in(startsFile(folder));
    int starts = 0;
    in >> starts;
    return starts;
}

} // namespace pebblenook::test

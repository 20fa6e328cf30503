#include "PebblenookCore/Work/LegacyWordText.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

namespace pebblenook {

std::optional<std::string> LegacyWordText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    // UTF-8 whatever the locale, and a paragraph a line rather than wrapped at 76 columns.
    // The path comes after "--", so a name starting with "-" is not taken for an option.
    const auto result = platform::ChildProcess::run("/usr/bin/antiword", {"-m", "UTF-8.txt", "-w", "0", "--", file.string()},
                                                    timeLimit, maxBytes);
    if (!result) return std::nullopt;
    if (result->exitStatus != 0 && !result->outputCut) return std::nullopt;
    return result->standardOutput;
}

} // namespace pebblenook

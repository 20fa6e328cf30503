#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pebblenook {

// The text of a Word 97 document (".doc") through Debian's antiword, run with an
// argument list, a time limit and a cap on what it may write.
class LegacyWordText {
public:
    static constexpr std::chrono::seconds timeLimit{30};

    // At most `maxBytes` bytes of it; none when antiword is missing, fails, or takes too long.
    static std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes);

    LegacyWordText() = delete;
};

} // namespace pebblenook

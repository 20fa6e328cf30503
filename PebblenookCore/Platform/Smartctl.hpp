#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::platform {

// The disk's own health verdict (S.M.A.R.T.) as smartmontools' smartctl reports it.
class Smartctl {
public:
    static constexpr std::string_view verified = "Verified";
    static constexpr std::string_view failing = "Failing";
    static constexpr std::chrono::seconds defaultTimeout{10};

    // The installed program, looked for in the usual system folders only.
    static std::optional<std::filesystem::path> installed();

    // "Verified" or "Failing" from the JSON of `smartctl --json -H`; none when the
    // text is not JSON or holds no verdict (no permission, no such device, no S.M.A.R.T.).
    static std::optional<std::string> statusWord(std::string_view json);

    // Runs `program --json -H -i device` and reads its verdict. None when the program
    // cannot start, runs past `timeout` (it is killed then) or gives no verdict.
    static std::optional<std::string> status(const std::filesystem::path& program, const std::filesystem::path& device,
                                             std::chrono::milliseconds timeout = defaultTimeout);

    Smartctl() = delete;
};

} // namespace pebblenook::platform

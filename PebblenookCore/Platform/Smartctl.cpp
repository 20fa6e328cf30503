#include "PebblenookCore/Platform/Smartctl.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include <unistd.h>

namespace pebblenook::platform {

std::optional<std::filesystem::path> Smartctl::installed() {
    static constexpr std::array<const char*, 4> places{"/usr/sbin/smartctl", "/sbin/smartctl", "/usr/bin/smartctl",
                                                       "/usr/local/sbin/smartctl"};
    for (const char* place : places) {
        if (::access(place, X_OK) == 0) return std::filesystem::path(place);
    }
    return std::nullopt;
}

std::optional<std::string> Smartctl::statusWord(std::string_view json) {
    const auto report = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!report.is_object()) return std::nullopt;
    const auto status = report.find("smart_status");
    if (status == report.end() || !status->is_object()) return std::nullopt;
    const auto passed = status->find("passed");
    if (passed == status->end() || !passed->is_boolean()) return std::nullopt;
    return std::string(passed->get<bool>() ? verified : failing);
}

std::optional<std::string> Smartctl::status(const std::filesystem::path& program, const std::filesystem::path& device,
                                            std::chrono::milliseconds timeout) {
    // The exit status is a bit mask that is non-zero for a failing disk too; the
    // verdict in the JSON is what counts.
    const auto result = ChildProcess::run(program, {"--json", "-H", "-i", device.string()}, timeout);
    if (!result) return std::nullopt;
    return statusWord(result->standardOutput);
}

} // namespace pebblenook::platform

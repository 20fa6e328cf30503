#include "PebblenookCore/Platform/SystemInfo.hpp"

#include <fstream>
#include <sys/utsname.h>

namespace pebblenook::platform {

namespace {

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Device-tree strings end with a NUL; DMI strings may carry blanks.
    while (!line.empty() && (line.back() == '\0' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string prettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    constexpr std::string_view key = "PRETTY_NAME=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        auto value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

} // namespace

std::string machineModel() {
    for (const char* file : {"/sys/class/dmi/id/product_name", "/sys/firmware/devicetree/base/model"}) {
        if (auto model = firstLine(file); !model.empty()) return model;
    }
    return "computer";
}

std::string systemVersion() {
    std::string kernel;
    if (utsname names{}; uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release;
    const auto pretty = prettyName();
    if (pretty.empty()) return kernel.empty() ? "Linux" : kernel;
    return kernel.empty() ? pretty : pretty + ", " + kernel;
}

} // namespace pebblenook::platform

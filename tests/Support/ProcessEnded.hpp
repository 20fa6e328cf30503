#pragma once

#include <fstream>
#include <string>

namespace pebblenook::test {

// Whether the process `id` has ended: gone, or dead and not yet reaped.
inline bool processEnded(int id) {
    std::ifstream in("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return true;
    const char state = line[line.rfind(')') + 2];
    return state == 'Z' || state == 'X';
}

} // namespace pebblenook::test

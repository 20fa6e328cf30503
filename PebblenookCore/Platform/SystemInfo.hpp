#pragma once

#include <string>

namespace pebblenook::platform {

// The computer's model name as the firmware reports it; "computer" when it says nothing.
std::string machineModel();

// The running system and kernel, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
std::string systemVersion();

} // namespace pebblenook::platform

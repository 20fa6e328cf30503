#include "Pebblenook/PebblenookApp/ShellActions.hpp"

namespace pebblenook::app {

namespace {

// Main thread only, like every caller.
ShellActions* installed = nullptr;

} // namespace

ShellActions* ShellActions::current() noexcept { return installed; }

void ShellActions::install(ShellActions* shell) noexcept { installed = shell; }

} // namespace pebblenook::app

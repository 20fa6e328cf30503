#pragma once

#include <mutex>

namespace pebblenook::platform {

// The process environment is one table for all threads: a setenv() moves it while another
// thread may be handing it to a child. Held while a library that sets variables as it
// starts (libvips sets VIPSHOME) starts, and while a child is spawned.
std::mutex& environmentLock();

} // namespace pebblenook::platform

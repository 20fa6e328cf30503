#pragma once

namespace pebblenook::platform {

// Lowers the calling thread to background "utility" priority: nice 10 and the
// lowest level of the best-effort I/O class, so interactive work is served
// first without starving the catalogue under steady load. Threads it starts
// afterwards inherit both. A thread already lower is left as it is. Returns
// false when the kernel refused either change.
bool lowerCurrentThreadToUtility();

} // namespace pebblenook::platform

#pragma once

namespace pebblenook::platform {

// Under ThreadSanitizer, OpenCV runs its parallel loops on the calling thread. Its TBB
// workers take their work through TBB's own atomics, which TSan cannot see (neither is built
// with it): what a worker read looked unordered, and only leaving all of OpenCV's net code
// out of the reports quieted it, a race of ours on a net or its buffers with it. On the
// calling thread, OpenCV's accesses are checked against our other threads' like our own.
// Called once as a file that runs nets is loaded, before any thread can run one; does
// nothing in other builds. Returns true.
bool keepOpenCVOnTheCallingThreadUnderThreadSanitizer();

} // namespace pebblenook::platform

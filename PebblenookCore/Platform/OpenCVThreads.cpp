#include "PebblenookCore/Platform/OpenCVThreads.hpp"

#if defined(__SANITIZE_THREAD__)
#include <opencv2/core/utility.hpp>
#endif

namespace pebblenook::platform {

bool keepOpenCVOnTheCallingThreadUnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
    cv::setNumThreads(1);
#endif
    return true;
}

} // namespace pebblenook::platform

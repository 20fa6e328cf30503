#include "PebblenookCore/Platform/FreeMemory.hpp"

#include <malloc.h>

namespace pebblenook::platform {

namespace {
// Allocation-heavy work here runs a few threads at once; more pools than that hold
// memory without saving contention.
constexpr int pools = 2;
} // namespace

void FreeMemory::limitPools() noexcept {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, pools);
#endif
}

void FreeMemory::giveBack() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pebblenook::platform

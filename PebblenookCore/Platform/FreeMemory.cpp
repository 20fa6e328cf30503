#include "PebblenookCore/Platform/FreeMemory.hpp"

#include <malloc.h>

namespace pebblenook::platform {

namespace {
// Allocation-heavy work here runs a few threads at once; more pools than that hold
// memory without saving contention.
constexpr int pools = 2;
// Pictures, the OCR engines' images and the planes of decoded frames are a megabyte
// or more each (an HD frame's brightness plane is 2 MB, as are a 4K frame's colour
// planes). The C library raises its threshold for giving a block a mapping of its own
// to the size of each such block freed (up to 32 MiB), after which they are carved
// from the pools, whose holes count for the rest of a batch. A fixed threshold keeps
// them apart and hands them back when freed.
constexpr int ownMappingBytes = 1 << 20;
} // namespace

void FreeMemory::limitPools() noexcept {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, pools);
    mallopt(M_MMAP_THRESHOLD, ownMappingBytes);
#endif
}

void FreeMemory::giveBack() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace pebblenook::platform

#pragma once

namespace pebblenook::platform {

// The C library's allocator keeps what threads free for their next use, by default in
// one pool per thread that ever allocated: background passes run on many short-lived
// threads (decoders, OCR engines), and what one pass freed stayed counted while the
// next one ran.
class FreeMemory {
public:
    // Few pools for the whole process (takes effect for pools not yet made), and
    // blocks of megabytes apart from them, given back as soon as they are freed.
    static void limitPools() noexcept;
    // Hands back to the system what has been freed and is held for reuse.
    static void giveBack() noexcept;
};

} // namespace pebblenook::platform

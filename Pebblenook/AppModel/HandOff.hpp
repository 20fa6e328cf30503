#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

#include <utility>

namespace pebblenook::app {

// Work handed to another thread through a Qt queue (a thread pool, a queued call) is
// ordered after its sender by Qt's own locks, which ThreadSanitizer cannot see: Qt is
// built without it. The sender queues inside give(); the work calls take() before it
// reads anything, and TSan then sees the order the queue's lock gives. What the queue
// call itself writes (Qt's copy of the work) is left out of TSan's view, as the
// receiver reads it before it can take(). Does nothing in other builds.
class HandOff {
public:
    template <class Queue>
    static void give(Queue&& queue) {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&key_);
        struct Unseen {
            Unseen() { __tsan_ignore_thread_begin(); }
            ~Unseen() { __tsan_ignore_thread_end(); }
        } unseen;
#endif
        std::forward<Queue>(queue)();
    }

    static void take() noexcept {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&key_);
#endif
    }

private:
    // One key for every queue: the receiver must not read its queue's address before take().
    static inline char key_ = 0;
};

} // namespace pebblenook::app

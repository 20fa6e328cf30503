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
// built without it. The sender queues inside give(); the work holds what take() returns
// while it runs, from before it reads anything, and TSan then sees the order the queue's
// lock gives. What the queue call itself writes (Qt's copy of the work) is left out of
// TSan's view, as the receiver reads it before it can take(). Does nothing in other builds.
class HandOff {
public:
    // Held by the work while it runs. Qt may destroy a queued call on its sender, inside
    // the queue call, once the receiver has run it (whoever drops Qt's count last), with
    // what it captured: the sender is ordered after every work that ended.
    class Taken {
    public:
        Taken() noexcept {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(&given_);
#endif
        }
        ~Taken() {
#if defined(__SANITIZE_THREAD__)
            __tsan_release(&ended_);
#endif
        }
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
    };

    // What a queued call carries. A call dropped unrun (its receiver went first) is
    // destroyed on the receiving thread without take(): the parcel is seen after its
    // sender all the same.
    template <class T>
    class Parcel {
    public:
        explicit Parcel(T value) : value_(std::move(value)) {}
        Parcel(Parcel&&) = default;
        Parcel(const Parcel&) = default;
        Parcel& operator=(Parcel&&) = default;
        Parcel& operator=(const Parcel&) = default;
        ~Parcel() {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(&given_);
#endif
        }
        T& operator*() noexcept { return value_; }
        const T& operator*() const noexcept { return value_; }

    private:
        T value_;
    };

    // Declared before the application object, so it ends after it: the application's end
    // waits for its thread pool, and from then on all work that ended is seen as done
    // (the process's static objects go next).
    class Settled {
    public:
        Settled() = default;
        ~Settled() { settle(); }
        Settled(const Settled&) = delete;
        Settled& operator=(const Settled&) = delete;
    };

    // Called once a queue's threads are known to have ended (its pool waited for): all
    // work that ended is seen as done from here on.
    static void settle() noexcept {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&ended_);
#endif
    }

    template <class Queue>
    static void give(Queue&& queue) {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&given_);
        {
            struct Unseen {
                Unseen() { __tsan_ignore_thread_begin(); }
                ~Unseen() { __tsan_ignore_thread_end(); }
            } unseen;
            std::forward<Queue>(queue)();
        }
        __tsan_acquire(&ended_);
#else
        std::forward<Queue>(queue)();
#endif
    }

    [[nodiscard]] static Taken take() noexcept { return {}; }

private:
    // One key for every queue: the receiver must not read its queue's address before take().
    static inline char given_ = 0;
    static inline char ended_ = 0;
};

} // namespace pebblenook::app

#pragma once

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace pebblenook {

// Hands the result of a callback-based request to the one waiting call exactly
// once: whichever of the completion handler and an immediate failure comes
// first wins, and later results are dropped. Dropping it unresumed leaves the
// waiting future with std::future_error (broken promise), never a hang.
template <class T>
class ResumeOnce {
public:
    explicit ResumeOnce(std::promise<T> cont) : cont_(std::move(cont)) {}
    ResumeOnce(const ResumeOnce&) = delete;
    ResumeOnce& operator=(const ResumeOnce&) = delete;

    void resume(T value) {
        if (auto cont = take()) cont->set_value(std::move(value));
    }
    void resume(std::exception_ptr error) {
        if (auto cont = take()) cont->set_exception(std::move(error));
    }

private:
    std::optional<std::promise<T>> take() {
        std::lock_guard lock(lock_);
        std::optional<std::promise<T>> cont;
        cont.swap(cont_);
        return cont;
    }

    std::optional<std::promise<T>> cont_;
    std::mutex lock_;
};

} // namespace pebblenook

#include "PebblenookCore/Work/RecognizerPool.hpp"

#include <algorithm>
#include <utility>

namespace pebblenook {

RecognizerPool::Lease::Lease(RecognizerPool& pool, std::unique_ptr<platform::TextRecognizer> engine) noexcept
    : pool_(&pool), engine_(std::move(engine)) {}

RecognizerPool::Lease& RecognizerPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        end();
        pool_ = other.pool_;
        engine_ = std::move(other.engine_);
    }
    return *this;
}

RecognizerPool::Lease::~Lease() { end(); }

void RecognizerPool::Lease::end() noexcept {
    if (engine_) pool_->giveBack(std::move(engine_));
}

RecognizerPool::RecognizerPool(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}

RecognizerPool::~RecognizerPool() = default;

RecognizerPool& RecognizerPool::shared() {
    // Never destroyed: an abandoned scene analysis may still hold a lease at exit.
    static auto* const pool = new RecognizerPool;
    return *pool;
}

std::optional<RecognizerPool::Lease> RecognizerPool::take(platform::TextRecognizer::Level level,
                                                          std::stop_token stop) {
    std::unique_ptr<platform::TextRecognizer> engine;
    {
        std::unique_lock held(lock_);
        if (!returned_.wait(held, stop, [this] { return !idle_.empty() || made_ < most_; })) return std::nullopt;
        if (!idle_.empty()) {
            engine = std::move(idle_.back());
            idle_.pop_back();
        } else {
            ++made_;  // the slot is taken while the engine loads, outside the lock
        }
    }
    if (!engine) {
        try {
            engine = std::make_unique<platform::TextRecognizer>(level);
        } catch (...) {
            {
                const std::lock_guard held(lock_);
                --made_;
            }
            returned_.notify_one();
            throw;
        }
    } else {
        engine->setLevel(level);
    }
    return Lease(*this, std::move(engine));
}

std::size_t RecognizerPool::engines() const {
    const std::lock_guard held(lock_);
    return made_;
}

void RecognizerPool::giveBack(std::unique_ptr<platform::TextRecognizer> engine) noexcept {
    {
        const std::lock_guard held(lock_);
        idle_.push_back(std::move(engine));
    }
    returned_.notify_one();
}

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace pebblenook {

// The text recognisers the passes share. Each engine holds its language data and,
// while it reads, several copies of the picture: at most `most` exist at once, lent
// out one reading at a time and kept for the next, since loading one takes a while.
class RecognizerPool {
public:
    static constexpr std::size_t defaultEngines = 2;

    // An engine on loan, given back when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        platform::TextRecognizer& operator*() const noexcept { return *engine_; }
        platform::TextRecognizer* operator->() const noexcept { return engine_.get(); }

    private:
        friend class RecognizerPool;
        Lease(RecognizerPool& pool, std::unique_ptr<platform::TextRecognizer> engine) noexcept;
        void end() noexcept;

        RecognizerPool* pool_;
        std::unique_ptr<platform::TextRecognizer> engine_;
    };

    explicit RecognizerPool(std::size_t most = defaultEngines);
    ~RecognizerPool();
    RecognizerPool(const RecognizerPool&) = delete;
    RecognizerPool& operator=(const RecognizerPool&) = delete;

    // The process's own pool, shared by every pass.
    static RecognizerPool& shared();

    // An engine reading at `level`, once one is free; none when `stop` is requested
    // first. Throws std::runtime_error when Tesseract or its English data is missing, the
    // recogniser's NotStarted when no reader starts for a new engine.
    // The pool must outlive its leases.
    std::optional<Lease> take(platform::TextRecognizer::Level level, std::stop_token stop = {});

    // Engines in existence, lent or idle.
    std::size_t engines() const;

private:
    void giveBack(std::unique_ptr<platform::TextRecognizer> engine) noexcept;

    const std::size_t most_;
    mutable std::mutex lock_;
    std::condition_variable_any returned_;
    std::size_t made_ = 0;
    std::vector<std::unique_ptr<platform::TextRecognizer>> idle_;
};

} // namespace pebblenook

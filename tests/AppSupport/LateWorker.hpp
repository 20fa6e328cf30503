#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

namespace pebblenook::test {

// A real pass over the model's own catalogue. The model opens its catalogue after it is
// handed its workers, so the pass is made once the test hands that catalogue on; until
// then a batch finds nothing.
template <class Pass>
class LateWorker final : public Worker {
public:
    explicit LateWorker(std::string name) : name_(std::move(name)) {}

    std::string name() const override { return name_; }
    int runBatch(int limit, std::stop_token stop) override {
        std::shared_ptr<Pass> pass;
        {
            std::lock_guard held(lock_);
            pass = pass_;
        }
        return pass ? pass->runBatch(limit, stop) : 0;
    }

    void open(const std::shared_ptr<Catalog>& catalog) {
        std::lock_guard held(lock_);
        pass_ = std::make_shared<Pass>(catalog);
    }

private:
    const std::string name_;
    std::mutex lock_;
    std::shared_ptr<Pass> pass_;
};

} // namespace pebblenook::test

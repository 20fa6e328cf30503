#pragma once

#include "PebblenookCore/Platform/ExitGate.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace pebblenook {

// The process-wide instances of one kind of model, one per models folder, each made
// on first use and then kept for the life of the process, also when absent, so a
// missing model is looked for once. Any thread; a model loads once.
template <class Model>
class ModelRegistry {
public:
    // The folder's model; `load` makes it (null when absent) the first time.
    template <class Load>
    std::shared_ptr<Model> get(const std::filesystem::path& folder, Load&& load) {
        std::lock_guard guard(lock_);
        if (const auto found = models_.find(folder); found != models_.end()) return found->second;
        // A load, with the note of its failure, ends before the process's exit goes on.
        const platform::ExitGate::Pass pass;
        return models_.emplace(folder, load()).first->second;
    }
    // Forgets every model, so that the next use looks for the files again.
    void clear() {
        std::lock_guard guard(lock_);
        models_.clear();
    }

private:
    std::mutex lock_;
    std::map<std::filesystem::path, std::shared_ptr<Model>> models_;
};

} // namespace pebblenook

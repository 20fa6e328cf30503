#pragma once

#include "PebblenookCore/Search/TextEncoder.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::app {

// A vector model that the searcher loads only when a search first needs it, on
// that search's thread, so that building the application model never waits for
// model files. Looked for once; without its files it gives no vector, as a
// missing model does.
class LazyTextEncoder final : public TextEncoder {
public:
    using Loader = std::function<std::shared_ptr<TextEncoder>()>;

    LazyTextEncoder(std::string modelId, Loader load) : modelId_(std::move(modelId)), load_(std::move(load)) {}

    std::string modelId() const override { return modelId_; }
    std::optional<std::vector<float>> embed(std::string_view text) override;

private:
    std::string modelId_;
    Loader load_;
    std::once_flag once_;
    std::shared_ptr<TextEncoder> model_;
};

} // namespace pebblenook::app

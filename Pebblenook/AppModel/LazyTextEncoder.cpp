/*
 * The first embed call loads the model once, even across threads. Without a model, every embed
 * returns no vector.
 */
#include "Pebblenook/AppModel/LazyTextEncoder.hpp"

namespace pebblenook::app {

std::optional<std::vector<float>> LazyTextEncoder::embed(std::string_view text) {
    std::call_once(once_, [this] {
        if (load_) model_ = load_();
    });
    if (!model_) return std::nullopt;
    return model_->embed(text);
}

} // namespace pebblenook::app

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// A model that turns a query text into a unit-length vector, comparable with the
// vectors the enrichment pass stores under the same model id.
class TextEncoder {
public:
    virtual ~TextEncoder() = default;

    // The identifier stored in embeddings.model with this model's vectors.
    virtual std::string modelId() const = 0;
    // None when the model gives no vector for the text.
    virtual std::optional<std::vector<float>> embed(std::string_view text) = 0;
};

} // namespace pebblenook

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "PebblenookCore/Platform/Picture.hpp"

namespace pebblenook {

// One label of a picture: the classifier's identifier with "_" turned into spaces,
// and its confidence between 0 and 1.
struct TagLabel {
    std::string word;
    float confidence = 0;
};

// What labels pictures: the tag pass on stored previews and the scene scan on
// video frames. Implementations hold no state between calls and may be called
// from several threads at once.
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;

    // Labels at or above minConfidence, at most maxCount, in the classifier's order.
    // A picture narrower or lower than 32 pixels gives none. Throws when the
    // classifier fails.
    virtual std::vector<TagLabel> classify(const platform::Picture& picture, float minConfidence,
                                           std::size_t maxCount) = 0;
};

} // namespace pebblenook

#pragma once

#include "PebblenookCore/CLIP/OnnxNet.hpp"
#include "PebblenookCore/Platform/Picture.hpp"

namespace pebblenook {

// A picture as the image input of a vision model: the centred part of the picture
// with the input's shape, scaled to the input's size, as [1, 3, height, width] red,
// green and blue planes of 0-255 values. Like an image input of the other platform,
// the pixels go in as they are: any further scaling is the model's own.
class ModelPicture {
public:
    // The width and height of the centred part of a picture of w x h that has the
    // aspect of width x height (the centred square for a square input).
    struct Crop {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Crop&) const = default;
    };
    static Crop crop(int w, int h, int width, int height);

    // Throws std::invalid_argument for an empty picture or size.
    static OnnxNet::Tensor tensor(const platform::Picture& picture, int width, int height);

    ModelPicture() = delete;
};

} // namespace pebblenook

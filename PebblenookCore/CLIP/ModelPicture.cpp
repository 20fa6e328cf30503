/*
 * Cuts the centred part of a picture that has a model input's aspect, scales it to the input's
 * size with OpenCV and lays the pixels out as channel planes. crop() does the integer geometry,
 * which tensor() then applies to a view over the picture's bytes.
 */
#include "PebblenookCore/CLIP/ModelPicture.hpp"

#include "PebblenookCore/Platform/ExitGate.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace pebblenook {

ModelPicture::Crop ModelPicture::crop(int w, int h, int width, int height) {
    // The widest part with the input's aspect: w/h against width/height, in integers.
    Crop crop{0, 0, w, h};
    // Example: a 1920 x 1080 picture for a 224 x 224 input is the wider one, so the crop is 1080
    // wide at x = 420, y = 0. The products are 64-bit so large pictures do not wrap, and each side
    // is at least 1.
    if (std::int64_t(w) * height > std::int64_t(h) * width) {
        crop.width = std::max(1, int(std::int64_t(h) * width / height));
    } else {
        crop.height = std::max(1, int(std::int64_t(w) * height / width));
    }
    crop.x = (w - crop.width) / 2;
    crop.y = (h - crop.height) / 2;
    return crop;
}

OnnxNet::Tensor ModelPicture::tensor(const platform::Picture& picture, int width, int height) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("a model input needs a size");
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3) {
        throw std::invalid_argument("an empty picture");
    }
    const platform::ExitGate::Pass pass;
    // The Mat wraps the picture's bytes without copying and is only read. INTER_AREA is used when
    // the crop shrinks to the input, bilinear interpolation when it grows.
    const cv::Mat whole(picture.height, picture.width, CV_8UC3, const_cast<std::uint8_t*>(picture.rgb.data()));
    const auto part = crop(picture.width, picture.height, width, height);
    cv::Mat scaled;
    cv::resize(whole(cv::Rect(part.x, part.y, part.width, part.height)), scaled, cv::Size(width, height), 0, 0,
               part.width >= width ? cv::INTER_AREA : cv::INTER_LINEAR);

    OnnxNet::Tensor tensor{{1, 3, height, width}, std::vector<float>(std::size_t(3) * width * height)};
    const auto plane = std::size_t(width) * std::size_t(height);
    // Interleaved rows become planes: channel c of pixel (x, y) goes to c * plane + y * width + x,
    // in the picture's own channel order.
    for (int y = 0; y < height; ++y) {
        const auto* row = scaled.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const auto at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            for (std::size_t c = 0; c < 3; ++c) tensor.values[c * plane + at] = float(row[3 * x + int(c)]);
        }
    }
    return tensor;
}

} // namespace pebblenook

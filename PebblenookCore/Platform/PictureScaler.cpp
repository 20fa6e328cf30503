#include "PebblenookCore/Platform/PictureScaler.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>

namespace pebblenook::platform {

std::optional<Picture> PictureScaler::resized(const Picture& picture, int width, int height) {
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return std::nullopt;
    if (picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3) return std::nullopt;
    if (width == picture.width && height == picture.height) return picture;
    const std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
        sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_RGB24, SWS_AREA,
                       nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!scaler) return std::nullopt;
    Picture out{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    const std::uint8_t* source[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {picture.width * 3, 0, 0, 0};
    std::uint8_t* target[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), source, sourceStrides, 0, picture.height, target, targetStrides) != height) {
        return std::nullopt;
    }
    return out;
}

} // namespace pebblenook::platform

#include "PebblenookCore/Platform/SystemFaceDetector.hpp"

#include "PebblenookCore/Platform/ExitGate.hpp"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <mutex>

namespace pebblenook::platform {

std::filesystem::path SystemFaceDetector::cascadeFile() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

std::optional<bool> SystemFaceDetector::seesFace(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3) {
        return std::nullopt;
    }
    // One cascade for the process; a classifier must not run on two threads at once.
    static std::mutex lock;
    static cv::CascadeClassifier cascade;
    static bool loaded = false;
    // The cascade is one of the objects the process's exit destroys.
    const ExitGate::Pass pass;
    std::lock_guard guard(lock);
    try {
        if (!loaded) loaded = cascade.load(cascadeFile().string());
        if (!loaded) return std::nullopt;
        const cv::Mat rgb(picture.height, picture.width, CV_8UC3, const_cast<std::uint8_t*>(picture.rgb.data()));
        cv::Mat grey;
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        cv::equalizeHist(grey, grey);
        std::vector<cv::Rect> faces;
        cascade.detectMultiScale(grey, faces);
        return !faces.empty();
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace pebblenook::platform

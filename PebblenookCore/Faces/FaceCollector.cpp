#include "PebblenookCore/Faces/FaceCollector.hpp"

#include "PebblenookCore/Faces/FaceEngine.hpp"

#include <algorithm>
#include <optional>

namespace pebblenook {

namespace {

float dot(const std::vector<float>& a, const std::vector<float>& b) {
    const auto count = std::min(a.size(), b.size());
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

} // namespace

FaceCollector::FaceCollector(std::shared_ptr<FaceEngine> engine) : engine_(std::move(engine)) {}

void FaceCollector::add(const platform::Picture& frame, double t) noexcept {
    try {
        merge(engine_->faces(frame, t));
    } catch (...) {
        // One unreadable frame costs only its own faces.
    }
}

void FaceCollector::merge(std::vector<FoundFace> faces) {
    for (auto& face : faces) mergeOne(std::move(face));
}

void FaceCollector::mergeOne(FoundFace face) {
    std::optional<std::size_t> best;
    float bestProduct = 0;
    for (std::size_t i = 0; i < found_.size(); ++i) {
        const float product = dot(face.vector, found_[i].vector);
        // On equal products the later entry wins.
        if (product >= matchThreshold && (!best || product >= bestProduct)) {
            best = i;
            bestProduct = product;
        }
    }
    if (best) {
        auto& entry = found_[*best];
        if (face.quality > entry.quality) {
            // The entry keeps the time the person was first seen.
            face.t = entry.t;
            entry = std::move(face);
        }
        return;
    }
    if (found_.size() < maxFaces) found_.push_back(std::move(face));
}

} // namespace pebblenook

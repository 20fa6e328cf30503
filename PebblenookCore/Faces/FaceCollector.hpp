#pragma once

#include "PebblenookCore/Faces/FoundFace.hpp"
#include "PebblenookCore/Platform/Picture.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace pebblenook {

class FaceEngine;

// Gathers the faces of the frames of one video into a short list of distinct
// faces: a face already listed improves its entry when it is of better quality,
// a new face is added while there is room. One task feeds it and reads it.
class FaceCollector {
public:
    // Two unit vectors with a dot product at least this large are one face.
    static constexpr float matchThreshold = 0.55f;
    static constexpr std::size_t maxFaces = 24;

    explicit FaceCollector(std::shared_ptr<FaceEngine> engine);

    // Reads the faces of one frame taken `t` seconds into the video and merges them.
    // Never throws: a frame the engine cannot read adds nothing.
    void add(const platform::Picture& frame, double t) noexcept;
    // Merges faces already read, in the order given.
    void merge(std::vector<FoundFace> faces);

    FaceEngine& engine() const noexcept { return *engine_; }
    // The distinct faces so far, in the order they were first added.
    const std::vector<FoundFace>& found() const noexcept { return found_; }
    std::vector<FoundFace> takeFound() noexcept { return std::move(found_); }

private:
    void mergeOne(FoundFace face);

    std::shared_ptr<FaceEngine> engine_;
    std::vector<FoundFace> found_;
};

} // namespace pebblenook

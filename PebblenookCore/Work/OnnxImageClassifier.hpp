#pragma once

#include "PebblenookCore/CLIP/OnnxNet.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The image classifier of the models folder: an ONNX model with one [1, 3, H, W]
// picture input (0-255 red, green and blue planes of the centred part of the picture)
// and one output of a confidence between 0 and 1 per label, beside its labels file.
//
// The labels file has one label a line, in the model's output order. A line may add,
// after a tab, the confidence at which that label reaches a precision of 0.6 on the
// model's validation pictures: a label below it is dropped. That threshold stands in
// for the other platform's recall-at-precision test, which a model file cannot answer.
class OnnxImageClassifier final : public ImageClassifier {
public:
    static constexpr std::string_view modelId = "onnx-image-tags-v1";
    static constexpr std::string_view modelFile = "image_tags.onnx";
    static constexpr std::string_view labelsFile = "image_tags_labels.txt";
    static constexpr int minimumSide = 32;

    // The classifier of the files in `modelsDir`, loaded on first use and then kept;
    // null when a file is missing (silently) or does not load (noted once).
    static std::shared_ptr<ImageClassifier> shared(const std::filesystem::path& modelsDir);
    // Forgets the models loaded, so that the next use looks for the files again.
    static void reset();

    // Throws std::runtime_error when a file cannot be read, the model has no picture
    // input, or its output does not have one value per label.
    OnnxImageClassifier(const std::filesystem::path& model, const std::filesystem::path& labels);

    // In descending confidence (ties in label order).
    std::vector<TagLabel> classify(const platform::Picture& picture, float minConfidence,
                                   std::size_t maxCount) override;

    std::size_t labelCount() const noexcept { return labels_.size(); }

private:
    struct Label {
        std::string word;
        float threshold = 0;
    };

    std::mutex lock_;
    OnnxNet net_;
    std::vector<Label> labels_;
    std::string input_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace pebblenook

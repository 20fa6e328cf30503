#pragma once

#include "PebblenookCore/CLIP/CLIPTokenizer.hpp"
#include "PebblenookCore/CLIP/OnnxNet.hpp"
#include "PebblenookCore/Platform/Picture.hpp"
#include "PebblenookCore/Search/TextEncoder.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The image/text vector model: an image encoder and a text encoder whose vectors
// share one space, so a typed phrase finds pictures by what they show. Vectors are
// unit length and stored under modelName. Every prediction and every use of the
// tokenizer is serialised by the model's lock; any thread.
class CLIPModel final : public TextEncoder {
public:
    static constexpr std::string_view modelName = "mobileclip-s0";
    static constexpr std::string_view imageFile = "mobileclip_s0_image.onnx";
    static constexpr std::string_view textFile = "mobileclip_s0_text.onnx";
    static constexpr std::string_view vocabFile = "bpe_simple_vocab_16e6.txt";
    static constexpr int defaultContextLength = 77;
    static constexpr int defaultDims = 512;

    // The model of the files in `modelsDir`, loaded on first use and then kept; null
    // when a file is missing or does not load (silently: the feature is simply absent).
    static std::shared_ptr<CLIPModel> shared(const std::filesystem::path& modelsDir);
    static bool isAvailable(const std::filesystem::path& modelsDir) { return shared(modelsDir) != nullptr; }
    // Forgets the models loaded, so that the next use looks for the files again.
    static void reset();

    // Throws std::runtime_error (CLIPError for a model without the input it needs).
    CLIPModel(const std::filesystem::path& imageModel, const std::filesystem::path& textModel,
              const std::filesystem::path& vocab);

    std::string modelId() const override { return std::string(modelName); }
    std::optional<std::vector<float>> embed(std::string_view text) override;
    std::optional<std::vector<float>> embed(const platform::Picture& image);
    // The normalised sum of the pictures' vectors; none when no picture gave one.
    std::optional<std::vector<float>> embed(std::span<const platform::Picture> images);

    int dims() const noexcept { return dims_; }
    int imageSize() const noexcept { return imageSize_; }
    int contextLength() const noexcept { return contextLength_; }

private:
    // The first output normalised; none when it has no values.
    static std::optional<std::vector<float>> vector(const OnnxNet::Tensor& output);

    std::mutex lock_;
    OnnxNet image_;
    OnnxNet text_;
    CLIPTokenizer tokenizer_;
    std::string imageInput_;
    int imageSize_ = 0;
    std::string textInput_;
    int contextLength_ = defaultContextLength;
    int dims_ = defaultDims;
};

} // namespace pebblenook

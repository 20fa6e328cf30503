/*
 * Loads the image and text encoders once per models folder through a registry, finds the input
 * each graph takes, and then proves at load, by embedding a uniform picture and a short phrase,
 * that both encoders give vectors of one size. After that, each embed holds the model's lock for
 * one run and turns any exception into an empty result. A set of pictures is embedded one by one,
 * and their vectors are summed and then normalised.
 */
#include "PebblenookCore/CLIP/CLIPModel.hpp"

#include "PebblenookCore/CLIP/CLIPError.hpp"
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/CLIP/ModelPicture.hpp"
#include "PebblenookCore/CLIP/ModelRegistry.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"

#include <stdexcept>

namespace pebblenook {

namespace {

ModelRegistry<CLIPModel>& registry() {
    // Never destroyed: a model may still be loading on a pool thread when the process exits.
    static auto* const models = new ModelRegistry<CLIPModel>;
    return *models;
}

} // namespace

std::shared_ptr<CLIPModel> CLIPModel::shared(const std::filesystem::path& modelsDir) {
    return registry().get(modelsDir, [&]() -> std::shared_ptr<CLIPModel> {
        const auto image = modelsDir / imageFile;
        const auto text = modelsDir / textFile;
        const auto vocab = modelsDir / vocabFile;
        // A missing file gives null without a log entry; only a file that fails to load is noted.
        if (!OnnxNet::isFile(image) || !OnnxNet::isFile(text) || !OnnxNet::isFile(vocab)) return nullptr;
        try {
            return std::make_shared<CLIPModel>(image, text, vocab);
        } catch (const std::exception& error) {
            // A model that does not load leaves the feature absent, as a missing one
            // does; the log says why.
            Diagnostics::shared().note(std::string("image/text vector models would not load: ") + error.what());
            return nullptr;
        }
    });
}

void CLIPModel::reset() { registry().clear(); }

CLIPModel::CLIPModel(const std::filesystem::path& imageModel, const std::filesystem::path& textModel,
                     const std::filesystem::path& vocab)
    : image_(imageModel), text_(textModel), tokenizer_(vocab) {
    // The image input: the first [N, 3, H, W] float input with a fixed width.
    for (const auto& input : image_.graph().inputs) {
        const auto& shape = input.shape;
        // The width must be positive, that is fixed; it also serves as the height, since pictures
        // are made square at imageSize_.
        if (input.isTensor && input.elementType == OnnxGraph::float32 && shape.size() == 4 && shape[1] == 3 &&
            shape[3] > 0) {
            imageInput_ = input.name;
            imageSize_ = int(shape[3]);
            break;
        }
    }
    if (imageInput_.empty()) throw CLIPError::badModel("image encoder has no image input");

    for (const auto& input : text_.graph().inputs) {
        if (!input.isTensor) continue;
        textInput_ = input.name;
        // A positive last dimension sets the context length; otherwise the default stays.
        if (!input.shape.empty() && input.shape.back() > 0) contextLength_ = int(input.shape.back());
        break;
    }
    if (textInput_.empty()) throw CLIPError::badModel("text encoder has no array input");

    const auto& output = text_.graph().outputs.front();
    // Provisional: overwritten below by the size the text encoder actually returns.
    if (output.isTensor && !output.shape.empty() && output.shape.back() > 0) dims_ = int(output.shape.back());

    // What a graph declares need not be what it computes: one picture and one text at
    // load show it. The two vectors share one space, so they must be of one size.
    const auto picture = embed(platform::Picture{imageSize_, imageSize_,
                                                 std::vector<std::uint8_t>(std::size_t(imageSize_) * imageSize_ * 3, 128)});
    const auto words = embed(std::string_view("a photo"));
    if (!picture) throw std::runtime_error("the image encoder gives no vector");
    if (!words) throw std::runtime_error("the text encoder gives no vector");
    // For example, 512 values from the picture and 256 from the text would throw here, before any
    // vector is stored.
    if (picture->size() != words->size()) {
        throw std::runtime_error("the image encoder gives " + std::to_string(picture->size()) +
                                 " values and the text encoder " + std::to_string(words->size()));
    }
    dims_ = int(words->size());
}

std::optional<std::vector<float>> CLIPModel::vector(const OnnxNet::Tensor& output) {
    if (output.values.empty()) return std::nullopt;
    return Embedder::normalize(output.values);
}

std::optional<std::vector<float>> CLIPModel::embed(std::string_view text) {
    std::lock_guard guard(lock_);
    try {
        const auto ids = tokenizer_.encode(text, contextLength_);
        // The tensor holds floats, so the ids are converted; its shape is 1 by contextLength_.
        OnnxNet::Tensor tokens{{1, contextLength_}, std::vector<float>(ids.begin(), ids.end())};
        return vector(text_.run({{textInput_, std::move(tokens)}}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<float>> CLIPModel::embed(const platform::Picture& image) {
    std::lock_guard guard(lock_);
    try {
        return vector(image_.run({{imageInput_, ModelPicture::tensor(image, imageSize_, imageSize_)}}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Takes no lock itself: each single-picture embed takes it, so other calls may run between
// pictures.
std::optional<std::vector<float>> CLIPModel::embed(std::span<const platform::Picture> images) {
    std::optional<std::vector<float>> sum;
    for (const auto& image : images) {
        const auto one = embed(image);
        // A picture that gives no vector is skipped; the first one that does seeds the sum.
        if (!one) continue;
        if (!sum) {
            sum = *one;
            continue;
        }
        // Adds over the common length only: values past it in a longer picture vector are left
        // out, while those in the sum are kept.
        for (std::size_t i = 0; i < std::min(sum->size(), one->size()); ++i) (*sum)[i] += (*one)[i];
    }
    if (!sum) return std::nullopt;
    // Normalising the sum gives the direction of the average: two equal unit vectors give that
    // same vector back.
    return Embedder::normalize(*sum);
}

} // namespace pebblenook

#include "PebblenookCore/Work/OnnxImageClassifier.hpp"

#include "PebblenookCore/CLIP/ModelPicture.hpp"
#include "PebblenookCore/CLIP/ModelRegistry.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace pebblenook {

namespace {

ModelRegistry<ImageClassifier>& registry() {
    // Never destroyed: a model may still be loading on a pool thread when the process exits.
    static auto* const classifiers = new ModelRegistry<ImageClassifier>;
    return *classifiers;
}

} // namespace

std::shared_ptr<ImageClassifier> OnnxImageClassifier::shared(const std::filesystem::path& modelsDir) {
    return registry().get(modelsDir, [&]() -> std::shared_ptr<ImageClassifier> {
        const auto model = modelsDir / modelFile;
        const auto labels = modelsDir / labelsFile;
        if (!OnnxNet::isFile(model) || !OnnxNet::isFile(labels)) return nullptr;
        try {
            return std::make_shared<OnnxImageClassifier>(model, labels);
        } catch (const std::exception& error) {
            Diagnostics::shared().note(std::string("image tag model would not load: ") + error.what());
            return nullptr;
        }
    });
}

void OnnxImageClassifier::reset() { registry().clear(); }

OnnxImageClassifier::OnnxImageClassifier(const std::filesystem::path& model, const std::filesystem::path& labels)
    : net_(model) {
    std::ifstream file(labels, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + labels.string());
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Label label;
        const auto tab = line.find('\t');
        label.word = line.substr(0, tab);
        if (tab != std::string::npos) {
            const auto* begin = line.data() + tab + 1;
            const auto parsed = std::from_chars(begin, line.data() + line.size(), label.threshold);
            if (parsed.ec != std::errc()) throw std::runtime_error("a label's threshold is not a number: " + line);
        }
        std::replace(label.word.begin(), label.word.end(), '_', ' ');
        labels_.push_back(std::move(label));
    }
    if (file.bad()) throw std::runtime_error("cannot read " + labels.string());

    for (const auto& input : net_.graph().inputs) {
        const auto& shape = input.shape;
        if (input.isTensor && shape.size() == 4 && shape[1] == 3 && shape[2] > 0 && shape[3] > 0) {
            input_ = input.name;
            height_ = int(shape[2]);
            width_ = int(shape[3]);
            break;
        }
    }
    if (input_.empty()) throw std::runtime_error("the tag model has no picture input");
    const auto& output = net_.graph().outputs.front().shape;
    if (output.empty() || output.back() != std::int64_t(labels_.size())) {
        throw std::runtime_error("the tag model's labels do not match its output");
    }
    // What a graph declares need not be what it computes: one picture at load shows it.
    const platform::Picture grey{width_, height_, std::vector<std::uint8_t>(std::size_t(width_) * height_ * 3, 128)};
    const auto scores = net_.run({{input_, ModelPicture::tensor(grey, width_, height_)}}).values;
    if (scores.size() != labels_.size()) {
        throw std::runtime_error("the tag model gives " + std::to_string(scores.size()) + " scores for " +
                                 std::to_string(labels_.size()) + " labels");
    }
}

std::vector<TagLabel> OnnxImageClassifier::classify(const platform::Picture& picture, float minConfidence,
                                                    std::size_t maxCount) {
    if (picture.width < minimumSide || picture.height < minimumSide) return {};
    std::vector<float> scores;
    {
        std::lock_guard guard(lock_);
        scores = net_.run({{input_, ModelPicture::tensor(picture, width_, height_)}}).values;
    }
    if (scores.size() != labels_.size()) throw std::runtime_error("the tag model gave a score for another label count");

    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<TagLabel> labels;
    for (const auto i : order) {
        if (labels.size() >= maxCount) break;
        const float confidence = std::clamp(scores[i], 0.0f, 1.0f);
        if (!(confidence >= minConfidence) || confidence < labels_[i].threshold) continue;
        labels.push_back({labels_[i].word, confidence});
    }
    return labels;
}

} // namespace pebblenook

/*
 * Turns text into a unit vector with an ONNX sentence model, and holds the vector helpers for
 * stored embeddings. shared() builds at most one Embedder per models folder through the registry.
 * The constructor matches the graph's declared inputs and output, then runs one trial text to
 * learn the real vector size. embed() tokenizes the cut text, fills the id, mask and type tensors,
 * runs the net under lock_, averages per-token outputs and normalises the result. data() and
 * vector() convert to and from the blob layout, and document() builds the text that stands for a
 * file.
 */
#include "PebblenookCore/CLIP/Embedder.hpp"

#include "PebblenookCore/CLIP/ModelRegistry.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pebblenook {

namespace {

// Counted at the start of the constructor, before its checks, so a model rejected by them is still
// counted.
std::atomic<int> loaded{0};

ModelRegistry<Embedder>& registry() {
    // Never destroyed: a model may still be loading on a pool thread when the process exits.
    static auto* const embedders = new ModelRegistry<Embedder>;
    return *embedders;
}

} // namespace

std::shared_ptr<Embedder> Embedder::shared(const std::filesystem::path& modelsDir) {
    // The registry keeps the result even when it is null. Missing files or a failed load are
    // therefore not retried until reset() clears the registry.
    return registry().get(modelsDir, [&]() -> std::shared_ptr<Embedder> {
        const auto model = modelsDir / modelFile;
        const auto vocab = modelsDir / vocabFile;
        if (!OnnxNet::isFile(model) || !OnnxNet::isFile(vocab)) return nullptr;
        try {
            return std::make_shared<Embedder>(model, vocab);
        } catch (const std::exception& error) {
            // A model that does not load counts as none; the log says why.
            Diagnostics::shared().note(std::string("sentence model would not load: ") + error.what());
            return nullptr;
        }
    });
}

void Embedder::reset() { registry().clear(); }

int Embedder::loads() { return loaded; }

Embedder::Embedder(const std::filesystem::path& model, const std::filesystem::path& vocab)
    : net_(model), tokenizer_(vocab) {
    ++loaded;
    // Inputs are matched by exact name. A fixed sequence length is taken only from the last
    // dimension of input_ids when it is above 1; a named (-1) or single size leaves it 0.
    for (const auto& input : net_.graph().inputs) {
        if (input.name == "input_ids") idsInput_ = input.name;
        if (input.name == "attention_mask") maskInput_ = input.name;
        if (input.name == "token_type_ids") typesInput_ = input.name;
        if (input.name == "input_ids" && !input.shape.empty() && input.shape.back() > 1) {
            sequenceLength_ = std::size_t(input.shape.back());
        }
    }
    // A model with a single input of another name takes the token ids there.
    if (idsInput_.empty() && net_.graph().inputs.size() == 1) {
        const auto& input = net_.graph().inputs.front();
        idsInput_ = input.name;
        if (!input.shape.empty() && input.shape.back() > 1) sequenceLength_ = std::size_t(input.shape.back());
    }
    if (idsInput_.empty()) throw std::runtime_error("the sentence model has no token input");
    // OnnxGraph::read guarantees at least one output. A 2-dimensional output is taken as one
    // vector for the text, a 3-dimensional one as one vector per token.
    const auto& output = net_.graph().outputs.front();
    if (output.shape.size() < 2 || output.shape.size() > 3) {
        throw std::runtime_error("the sentence model has no vector output");
    }
    if (output.shape.back() > 0) dims_ = int(output.shape.back());
    // What a graph declares need not be what it computes: one text at load shows it.
    const auto trial = embed("a");
    // embed() turns any failure into an empty result, so a model that throws on the trial text is
    // rejected here. With no declared size, any non-empty vector passes, and its length becomes
    // dims_.
    if (!trial || (dims_ > 0 && int(trial->size()) != dims_)) {
        throw std::runtime_error("the sentence model gives no vector of " +
                                 (dims_ > 0 ? std::to_string(dims_) + " values" : std::string("its size")));
    }
    dims_ = int(trial->size());
}

std::optional<std::vector<float>> Embedder::embed(std::string_view text) {
    std::lock_guard guard(lock_);
    try {
        const auto cut = graphemePrefix(text, maxCharacters);
        // The tokenizer returns [CLS], the pieces and [SEP], at most `length` ids in all, e.g. at
        // most 256 for an open sequence length.
        const auto length = sequenceLength_ ? sequenceLength_ : maxTokens;
        const auto ids = tokenizer_.encode(cut, length);
        // With a fixed length, every place past the ids holds the pad id with mask 0: 5 ids in a
        // width of 128 leave 123 padded places. With an open length, the width is just the ids.
        const auto width = sequenceLength_ ? sequenceLength_ : ids.size();
        const std::vector<int> shape{1, int(width)};
        OnnxNet::Tensor tokens{shape, std::vector<float>(width, float(tokenizer_.pad()))};
        OnnxNet::Tensor mask{shape, std::vector<float>(width, 0)};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            tokens.values[i] = float(ids[i]);
            mask.values[i] = 1;
        }
        OnnxNet::Inputs inputs{{idsInput_, tokens}};
        if (!maskInput_.empty()) inputs.emplace_back(maskInput_, mask);
        if (!typesInput_.empty()) inputs.emplace_back(typesInput_, OnnxNet::Tensor{shape, std::vector<float>(width, 0)});
        const auto output = net_.run(inputs);

        std::vector<float> vector;
        // The mean covers only the first ids.size() rows, so padding does not count: 3 ids average
        // rows 0 to 2 of a 128-row output.
        if (output.shape.size() == 3 && output.shape[1] == int(width)) {
            // One vector a token: their mean over the tokens of the text.
            const auto dims = std::size_t(output.shape[2]);
            vector.assign(dims, 0);
            for (std::size_t t = 0; t < ids.size(); ++t) {
                for (std::size_t k = 0; k < dims; ++k) vector[k] += output.values[t * dims + k];
            }
            for (auto& value : vector) value /= float(ids.size());
        } else {
            vector = output.values;
        }
        if (vector.empty()) return std::nullopt;
        return normalize(std::move(vector));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Example: [3, 4] has sum 25 and length 5, giving [0.6, 0.8]. The negated test also returns a
// vector whose squares sum to NaN unchanged.
std::vector<float> Embedder::normalize(std::vector<float> vector) {
    float sum = 0;
    for (const float value : vector) sum += value * value;
    if (!(sum > 0)) return vector;
    const float length = std::sqrt(sum);
    for (auto& value : vector) value /= length;
    return vector;
}

std::vector<std::uint8_t> Embedder::data(std::span<const float> vector) {
    // Each float takes 4 little-endian bytes whatever the host, e.g. 1.0f is stored as 00 00 80
    // 3F.
    std::vector<std::uint8_t> blob(vector.size() * 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        auto raw = std::bit_cast<std::array<std::uint8_t, 4>>(vector[i]);
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
        std::memcpy(blob.data() + 4 * i, raw.data(), 4);
    }
    return blob;
}

std::vector<float> Embedder::vector(std::span<const std::uint8_t> blob) {
    // Integer division drops a trailing partial value, e.g. 10 bytes give 2 floats.
    std::vector<float> values(blob.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::array<std::uint8_t, 4> raw;
        std::memcpy(raw.data(), blob.data() + 4 * i, 4);
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
        values[i] = std::bit_cast<float>(raw);
    }
    return values;
}

std::string Embedder::document(std::string_view name, std::string_view path, FileKind kind, std::string_view tags,
                               std::string_view text) {
    // The stem: the name without what follows its last full stop (a leading one starts no extension).
    const auto dot = name.rfind('.');
    const auto base = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    std::string stem;
    bool inRun = false;
    // Each run of '_', '-' or '.' becomes one space, e.g. my_holiday--photo.v2.jpg gives the stem
    // "my holiday photo v2".
    for (const char c : base) {
        const bool separator = c == '_' || c == '-' || c == '.';
        if (separator && !inRun) stem += ' ';
        if (!separator) stem += c;
        inRun = separator;
    }

    std::vector<std::string_view> pieces;
    // Empty pieces are skipped, so leading, doubled or trailing slashes add nothing. The last
    // piece is then dropped and only the three before it are kept, e.g. /a/b/c/d/e.jpg gives "b c
    // d".
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (!pieces.empty()) pieces.pop_back();
    std::string folders;
    for (std::size_t i = pieces.size() > 3 ? pieces.size() - 3 : 0; i < pieces.size(); ++i) {
        folders += (folders.empty() ? "" : " ") + std::string(pieces[i]);
    }

    std::string document = std::string(kind.rawValue()) + " file named " + stem;
    if (!folders.empty()) document += ". in folder " + folders;
    if (!tags.empty()) document += ". showing " + std::string(tags);
    if (!text.empty()) document += ". " + std::string(text);
    return document;
}

} // namespace pebblenook

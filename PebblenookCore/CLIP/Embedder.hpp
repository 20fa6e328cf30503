#pragma once

#include "PebblenookCore/CLIP/OnnxNet.hpp"
#include "PebblenookCore/CLIP/WordPieceTokenizer.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Search/TextEncoder.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// "Search by meaning": an English sentence model that turns a text into a unit
// vector, stored under modelName. Also the vector functions every stored vector
// shares: normalisation and the blob layout of the embeddings table. A process
// loads the model of a folder once and shares it: OpenCV's net keeps state while
// it runs, so calls take turns on it one at a time, and each call spreads over the
// cores on its own.
class Embedder final : public TextEncoder {
public:
    static constexpr std::string_view modelName = "onnx-sentence-en-v1";
    static constexpr std::string_view modelFile = "sentence_en.onnx";
    static constexpr std::string_view vocabFile = "sentence_en_vocab.txt";
    // Characters of a text that are embedded.
    static constexpr std::int64_t maxCharacters = 2000;
    // Tokens a model with an open sequence length is given at most.
    static constexpr std::size_t maxTokens = 256;

    // The process-wide instance of the files in `modelsDir`, loaded once; null when
    // a file is missing or the model does not load.
    static std::shared_ptr<Embedder> shared(const std::filesystem::path& modelsDir);
    // Forgets the models loaded, so that the next use looks for the files again.
    static void reset();
    // Sentence models loaded by this process so far.
    static int loads();

    // Throws std::runtime_error when a file cannot be read or the model lacks
    // token-id input or a vector output.
    Embedder(const std::filesystem::path& model, const std::filesystem::path& vocab);

    std::string modelId() const override { return std::string(modelName); }
    // The first 2000 characters of the text as a unit vector; none when the model fails.
    std::optional<std::vector<float>> embed(std::string_view text) override;
    // The vector size the model states; 0 when it leaves it open.
    int dims() const noexcept { return dims_; }

    // Unit length; an empty or all-zero vector is returned as it is.
    static std::vector<float> normalize(std::vector<float> vector);
    // 4-byte little-endian floats one after another, no header.
    static std::vector<std::uint8_t> data(std::span<const float> vector);
    // A trailing 1 to 3 bytes are ignored.
    static std::vector<float> vector(std::span<const std::uint8_t> blob);
    // The text that stands for a file: its kind, its name's stem, its last three
    // folders, its tag words and its text, as sentences joined by ". ".
    static std::string document(std::string_view name, std::string_view path, FileKind kind, std::string_view tags,
                                std::string_view text);

private:
    std::mutex lock_;
    OnnxNet net_;
    WordPieceTokenizer tokenizer_;
    std::string idsInput_;
    std::string maskInput_;
    std::string typesInput_;
    // Fixed by the model, else 0 (as many as the text needs, up to maxTokens).
    std::size_t sequenceLength_ = 0;
    int dims_ = 0;
};

} // namespace pebblenook

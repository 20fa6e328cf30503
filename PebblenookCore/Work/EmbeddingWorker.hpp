#pragma once

#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Work/Throttle.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The "embeddings" pass: one search vector per file, from what the catalogue holds
// (stored previews and frames, text, tags), so it never needs the drive. Pictures
// and videos get an image vector when the image/text model is there; every other
// file, and a picture that gave none, a sentence vector of its description.
class EmbeddingWorker final : public Worker {
public:
    static constexpr std::string_view passName = "embeddings";
    // The model id of sentence vectors.
    static constexpr std::string_view modelName = Embedder::modelName;
    static constexpr std::string_view jobClause =
        "f.pass_vec = 0 AND f.pass_text <> 0 AND f.pass_ocr <> 0 AND f.pass_tags <> 0";
    // Settles every ready 'other' file without text in one statement.
    static constexpr std::string_view bulkSkipSQL =
        "UPDATE files SET pass_vec = 2 WHERE pass_vec = 0 AND is_dir = 0 AND kind = 'other'\n"
        "  AND pass_text <> 0 AND pass_ocr <> 0 AND pass_tags <> 0\n"
        "  AND id NOT IN (SELECT file_id FROM text)";
    static constexpr double bulkSkipSeconds = 30;
    // Characters of a file's stored text that go into its description.
    static constexpr int textLimit = 1500;
    static constexpr int pictureSide = 320;

    // `processors` sets the width of the batch; 0 asks the system.
    explicit EmbeddingWorker(std::shared_ptr<Catalog> catalog, unsigned processors = 0);

    std::string name() const override { return std::string(passName); }
    // Returns the files given an outcome (a vector, or pass_vec 2). A failed bulk
    // step, job query, text read or final store ends the batch with its error.
    int runBatch(int limit, std::stop_token stop) override;

    // The process-wide throttle of the bulk step, keyed by database file.
    static Throttle& bulkSkip();
    // Jobs per parallel task: n / max(p - 2, 2) + 1.
    static std::size_t chunkSize(std::size_t jobs, unsigned processors);

    struct Outcome {
        FileRecord file;  // as the job query gave it
        std::optional<std::vector<float>> vector;
        std::string model;
        // The file's vec_gen read with the words the outcome was made of.
        std::int64_t vecGen = 0;
    };
    // Every outcome in one write: a vector replaces the file's row and sets pass_vec 1;
    // none sets pass_vec 2 and keeps an earlier row. A file whose row is no longer the
    // one read (Catalog::isCurrent), or whose vector was asked for again since its words
    // were read (vec_gen, see Catalog::vectorAgainSQL), is left out and stays to do.
    static void store(Catalog& catalog, const std::vector<Outcome>& outcomes);

private:
    std::shared_ptr<Catalog> catalog_;
    unsigned processors_;
    bool reconciled_ = false;
};

} // namespace pebblenook

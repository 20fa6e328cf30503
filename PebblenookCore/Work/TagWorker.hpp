#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The "tags" pass: labels pictures and videos with words for what they show, from
// their stored preview, so it never needs the drive. Its words go to the tags table
// (source "vision") and the tags column of the full-text index.
class TagWorker final : public Worker {
public:
    static constexpr std::string_view passName = "tags";
    static constexpr std::string_view jobClause = "f.pass_tags = 0 AND f.pass_thumb <> 0 AND d.tags_enabled = 1";
    static constexpr float defaultMinConfidence = 0.15f;
    static constexpr std::size_t defaultMaxTags = 15;
    static constexpr int previewSide = 320;

    // With no classifier given, the one of the catalogue's models folder, looked for
    // at the first batch.
    explicit TagWorker(std::shared_ptr<Catalog> catalog, std::shared_ptr<ImageClassifier> classifier = nullptr);

    std::string name() const override { return std::string(passName); }
    // One file after the other. A failed job query or catalogue write ends the batch.
    int runBatch(int limit, std::stop_token stop) override;

    float minConfidence = defaultMinConfidence;
    std::size_t maxTags = defaultMaxTags;

    // Replaces the file's vision tags with `labels`, rewrites its full-text tags from
    // the tags of every source and records the pass (1 with labels, 2 without); sets
    // pass_vec back to 0. One write; false, with nothing written, when the file's row is
    // no longer `file` (Catalog::isCurrent).
    static bool storeTags(Catalog& catalog, const FileRecord& file, const std::vector<TagLabel>& labels);

private:
    std::shared_ptr<Catalog> catalog_;
    std::shared_ptr<ImageClassifier> classifier_;
    bool resolved_ = false;
};

} // namespace pebblenook

#include "PebblenookCore/Work/TagWorker.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"

#include <optional>

namespace pebblenook {

namespace {

// The file's full-text tags, from the tags of every source.
void rewriteFullTextTags(Connection& db, std::int64_t fileId) {
    std::string words;
    db.forEach("SELECT tag FROM tags WHERE file_id = ?", {fileId}, [&](const Row& row) {
        words += (words.empty() ? "" : " ") + row.at<std::string>(0);
    });
    db.execute("UPDATE fts SET tags = ? WHERE rowid = ?", {words, fileId});
}

// A file with no preview of its own now: the labels of an earlier version go, and the
// pass is done without any.
void forgetTags(Catalog& catalog, const FileRecord& file) {
    const auto fileId = file.id;
    catalog.pool().write([&](Connection& db) {
        if (!Catalog::isCurrent(db, file)) return;
        if (db.execute("DELETE FROM tags WHERE file_id = ? AND source = 'vision'", {fileId}) > 0) {
            rewriteFullTextTags(db, fileId);
            db.execute("UPDATE files SET " + std::string(Catalog::vectorAgainSQL) + " WHERE id = ?", {fileId});
        }
        db.execute("UPDATE files SET pass_tags = 2 WHERE id = ?", {fileId});
    });
}

// A preview that could not be read: the pass is done without labels, unless a clear of
// previews began or ran since `clears` was taken, before the job query. It may have
// removed the preview, and asks for it again.
bool markWithoutPreview(Catalog& catalog, const FileRecord& file, std::optional<std::uint64_t> clears) {
    return catalog.pool().write([&](Connection& db) {
        return clears && catalog.previewClears() == clears && Catalog::isCurrent(db, file) &&
               db.execute("UPDATE files SET pass_tags = 2 WHERE id = ?", {file.id}) > 0;
    });
}

} // namespace

TagWorker::TagWorker(std::shared_ptr<Catalog> catalog, std::shared_ptr<ImageClassifier> classifier)
    : catalog_(std::move(catalog)), classifier_(std::move(classifier)), resolved_(classifier_ != nullptr) {}

int TagWorker::runBatch(int limit, std::stop_token stop) {
    if (!resolved_) {
        const auto models = EnrichmentModels::present(catalog_->paths().models());
        models.reconcile(*catalog_);
        classifier_ = models.classifier;
        resolved_ = true;
    }
    const auto clears = catalog_->previewClears();
    const auto jobs = catalog_->jobs(jobClause, false, limit);
    int finished = 0;
    for (const auto& job : jobs) {
        if (stop.stop_requested()) break;
        if (!classifier_) {
            // Skipped until a classifier is installed; the labels stored stay.
            catalog_->setPass("pass_tags", 2, job.file);
            ++finished;
            continue;
        }
        // A preview stored for an earlier version of the file shows what it was, not what it is.
        if (job.file.passThumb != 1) {
            forgetTags(*catalog_, job.file);
            ++finished;
            continue;
        }
        std::optional<platform::Picture> picture;
        try {
            picture = platform::ImageFiles::thumbnail(catalog_->paths().thumbURL(job.file.driveId, job.file.id),
                                                      previewSide);
        } catch (const std::exception&) {
        }
        if (!picture) {
            if (markWithoutPreview(*catalog_, job.file, clears)) ++finished;
            continue;
        }
        std::vector<TagLabel> labels;
        try {
            const Diagnostics::InFlight flight(Diagnostics::shared(), passName, job.file.path);
            labels = classifier_->classify(*picture, minConfidence, maxTags);
        } catch (const std::exception&) {
            // A failed classification stores no labels, which clears the old ones.
        }
        // The labels of a file deleted or changed meanwhile land nowhere.
        if (storeTags(*catalog_, job.file, labels)) ++finished;
    }
    return finished;
}

bool TagWorker::storeTags(Catalog& catalog, const FileRecord& file, const std::vector<TagLabel>& labels) {
    const auto fileId = file.id;
    return catalog.pool().write([&](Connection& db) {
        if (!Catalog::isCurrent(db, file)) return false;
        db.execute("DELETE FROM tags WHERE file_id = ? AND source = 'vision'", {fileId});
        for (const auto& label : labels) {
            db.execute("INSERT OR REPLACE INTO tags(file_id, tag, confidence, source) VALUES (?, ?, ?, 'vision')",
                       {fileId, label.word, double(label.confidence)});
        }
        rewriteFullTextTags(db, fileId);
        db.execute("UPDATE files SET pass_tags = ?, " + std::string(Catalog::vectorAgainSQL) + " WHERE id = ?",
                   {labels.empty() ? 2 : 1, fileId});
        return true;
    });
}

} // namespace pebblenook

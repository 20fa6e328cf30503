/*
 * Runs one batch of vector jobs. runBatch first reconciles the models once per worker and, when
 * the throttle allows, runs bulkSkipSQL. It then reads every job's tags, text and vec_gen in one
 * read and splits the jobs into chunks, each worked on its own thread. Each file gets a vector
 * from the image/text model from its pictures, or else one from the sentence model, or no vector.
 * store writes all outcomes in one write, skipping files whose vec_gen moved since the read.
 */
#include "PebblenookCore/Work/EmbeddingWorker.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/Chunked.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace pebblenook {

namespace {

struct Words {
    std::string tags;
    std::string text;
    // The file's vec_gen when its words were read.
    std::int64_t vecGen = 0;
};

// The tag words (by descending confidence, joined by ", ") and the first characters
// of the text of each file, with the request for a vector they answer, in one read.
std::map<std::int64_t, Words> readWords(Catalog& catalog, const std::vector<Job>& jobs) {
    // One "?" per job, e.g. "?,?,?" for three. The same list serves all three queries, bound
    // positionally to ids in job order.
    std::string marks;
    std::vector<DatabaseValue> ids;
    for (const auto& job : jobs) {
        marks += marks.empty() ? "?" : ",?";
        ids.emplace_back(job.file.id);
    }
    // vec_gen is read in the same call as the tags and text, so store's comparison refers to
    // exactly these words.
    return catalog.pool().read([&](Connection& db) {
        std::map<std::int64_t, Words> words;
        db.forEach("SELECT id, vec_gen FROM files WHERE id IN (" + marks + ")", ids,
                   [&](const Row& row) { words[row.at<std::int64_t>(0)].vecGen = row.at<std::int64_t>(1); });
        db.forEach("SELECT file_id, tag FROM tags WHERE file_id IN (" + marks + ") ORDER BY file_id, confidence DESC",
                   ids, [&](const Row& row) {
                       auto& tags = words[row.at<std::int64_t>(0)].tags;
                       // Rows come highest confidence first within a file, so tags reads like
                       // "beach, sea".
                       tags += (tags.empty() ? "" : ", ") + row.at<std::string>(1);
                   });
        auto arguments = ids;
        // The limit goes first because substr's "?" precedes the IN list in the statement's text.
        arguments.insert(arguments.begin(), DatabaseValue(std::int64_t(EmbeddingWorker::textLimit)));
        db.forEach("SELECT file_id, substr(content, 1, ?) AS c FROM text WHERE file_id IN (" + marks + ")", arguments,
                   [&](const Row& row) {
                       // NULL content counts as no text.
                       words[row.at<std::int64_t>(0)].text = row.optionalAt<std::string>(1).value_or("");
                   });
        return words;
    });
}

// Gives up to three decoded frames for a video, or else the thumbnail, or an empty list when
// nothing decodes.
std::vector<platform::Picture> pictures(const CatalogPaths& paths, const FileRecord& file) {
    const auto decode = [](const std::filesystem::path& path) -> std::optional<platform::Picture> {
        try {
            // Any exception while decoding only drops that one picture.
            return platform::ImageFiles::thumbnail(path, EmbeddingWorker::pictureSide);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    std::vector<platform::Picture> found;
    if (file.kind == FileKind::video) {
        for (int index = 0; index < 3; ++index) {
            if (auto frame = decode(paths.frameURL(file.driveId, file.id, index))) found.push_back(std::move(*frame));
        }
    }
    if (found.empty()) {
        if (auto preview = decode(paths.thumbURL(file.driveId, file.id))) found.push_back(std::move(*preview));
    }
    return found;
}

} // namespace

EmbeddingWorker::EmbeddingWorker(std::shared_ptr<Catalog> catalog, unsigned processors)
    : catalog_(std::move(catalog)), processors_(processors) {}

Throttle& EmbeddingWorker::bulkSkip() {
    // A function-local static, so it is shared by every EmbeddingWorker; it is keyed by the
    // database path.
    static Throttle throttle;
    return throttle;
}

std::size_t EmbeddingWorker::chunkSize(std::size_t jobs, unsigned processors) {
    // tasks = max(processors - 2, 2); with 8 processors and 10 jobs, tasks is 6 and the size is 10
    // / 6 + 1 = 2, giving 5 chunks. The +1 keeps the chunk count at or below tasks.
    const auto tasks = std::max<std::size_t>(processors > 2 ? processors - 2 : 0, 2);
    return jobs / tasks + 1;
}

int EmbeddingWorker::runBatch(int limit, std::stop_token stop) {
    const auto modelsDir = catalog_->paths().models();
    const auto models = EnrichmentModels::present(modelsDir);
    if (!reconciled_) {
        models.reconcile(*catalog_);
        reconciled_ = true;
    }
    if (bulkSkip().due(catalog_->paths().database().string(), bulkSkipSeconds)) {
        catalog_->pool().write([](Connection& db) { db.execute(bulkSkipSQL); });
    }
    const auto jobs = catalog_->jobs(jobClause, false, limit);
    // Zero tells the caller there was no work.
    if (jobs.empty()) return 0;

    // Read also without a sentence model: every outcome lands only on the request it answers.
    const auto words = readWords(*catalog_, jobs);
    // hardware_concurrency may report 0, hence the floor of 1.
    const auto processors = processors_ ? processors_ : std::max(1u, std::thread::hardware_concurrency());
    const auto chunks = chunked(jobs, chunkSize(jobs.size(), processors));

    // One vector per chunk, so no two tasks push to the same vector; they are merged in chunk
    // order below.
    std::vector<std::vector<Outcome>> gathered(chunks.size());
    {
        // The jthreads join when this block ends, which is why the by-reference captures stay
        // valid and gathered is complete at 687.
        std::vector<std::jthread> tasks;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            tasks.emplace_back([&, c] {
                // One model for all tasks: they take turns on it (see Embedder).
                const auto& embedder = models.sentence;
                for (const auto& job : chunks[c]) {
                    // A stop ends the task early; outcomes already gathered are still stored.
                    if (stop.stop_requested()) return;
                    const auto& file = job.file;
                    const Diagnostics::InFlight flight(Diagnostics::shared(), passName, file.path);
                    const auto entry = words.find(file.id);
                    const auto& text = entry != words.end() ? entry->second : Words{};
                    // If no picture decodes or embed returns nothing, control falls through to the
                    // sentence model.
                    if (models.clip && file.passThumb == 1 &&
                        (file.kind == FileKind::image || file.kind == FileKind::video)) {
                        const auto found = pictures(catalog_->paths(), file);
                        if (auto vector = models.clip->embed(std::span<const platform::Picture>(found))) {
                            gathered[c].push_back(
                                {file, std::move(vector), std::string(CLIPModel::modelName), text.vecGen});
                            continue;
                        }
                    }
                    // Without a vector, this outcome marks the file pass_vec = 2 in store.
                    Outcome outcome{file, std::nullopt, std::string(modelName), text.vecGen};
                    // Without a sentence model the other files are skipped, not the pictures: the
                    // image/text model still serves them, and a model installed later is noticed by
                    // the ids recorded above.
                    if (embedder && !(file.kind == FileKind::other && text.text.empty())) {
                        outcome.vector = embedder->embed(
                            Embedder::document(file.name, file.path, file.kind, text.tags, text.text));
                    }
                    gathered[c].push_back(std::move(outcome));
                }
            });
        }
    }
    std::vector<Outcome> outcomes;
    for (auto& chunk : gathered) std::move(chunk.begin(), chunk.end(), std::back_inserter(outcomes));
    store(*catalog_, outcomes);
    // Counts outcomes with and without vectors; fewer than jobs when a stop cut tasks short.
    return int(outcomes.size());
}

void EmbeddingWorker::store(Catalog& catalog, const std::vector<Outcome>& outcomes) {
    if (outcomes.empty()) return;
    catalog.pool().write([&](Connection& db) {
        for (const auto& outcome : outcomes) {
            const auto fileId = outcome.file.id;
            // A file that isCurrent rejects is left untouched.
            if (!Catalog::isCurrent(db, outcome.file)) continue;
            // Words stored since the batch read them asked for a vector of their own.
            if (db.fetchScalar<std::int64_t>("SELECT vec_gen FROM files WHERE id = ?", {fileId}) != outcome.vecGen) {
                continue;
            }
            if (!outcome.vector) {
                // Marks the file as tried without a vector.
                db.execute("UPDATE files SET pass_vec = 2 WHERE id = ?", {fileId});
                continue;
            }
            // INSERT OR REPLACE replaces any row that conflicts with the new one.
            db.execute("INSERT OR REPLACE INTO embeddings(file_id, vector, dims, model) VALUES (?, ?, ?, ?)",
                       {fileId, Embedder::data(*outcome.vector), std::int64_t(outcome.vector->size()), outcome.model});
            db.execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {fileId});
        }
    });
}

} // namespace pebblenook

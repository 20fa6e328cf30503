/*
 * Gathers the shared tag, image/text and sentence models of a models folder, reports for each kind
 * whether its files are there and whether it loaded, and keeps the catalogue's record of the
 * models present in step with the folder. present feeds both found and ids. reconcile compares ids
 * with the settings row and, inside one pool write, sets skipped passes back to 0 before it stores
 * the new ids.
 */
#include "PebblenookCore/Work/EnrichmentModels.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Work/OnnxImageClassifier.hpp"

#include <algorithm>

namespace pebblenook {

EnrichmentModels EnrichmentModels::present(const std::filesystem::path& modelsDir) {
    return {OnnxImageClassifier::shared(modelsDir), CLIPModel::shared(modelsDir), Embedder::shared(modelsDir)};
}

std::vector<EnrichmentModels::Found> EnrichmentModels::found(const std::filesystem::path& modelsDir) {
    using Kind = Found::Kind;
    const auto models = present(modelsDir);
    // A kind is loaded when its shared model is non-null. Otherwise it is unusable when every
    // listed file passes OnnxNet::isFile, and missing when any fails; for example, a null clip
    // with its image and text files present but no vocab file is missing.
    const auto one = [&](Kind kind, std::vector<std::string> files, bool loaded) {
        const bool all = std::all_of(files.begin(), files.end(),
                                     [&](const std::string& file) { return OnnxNet::isFile(modelsDir / file); });
        const auto state = loaded ? Found::State::loaded : all ? Found::State::unusable : Found::State::missing;
        return Found{kind, std::move(files), state};
    };
    return {
        one(Kind::imageTags,
            {std::string(OnnxImageClassifier::modelFile), std::string(OnnxImageClassifier::labelsFile)},
            models.classifier != nullptr),
        one(Kind::imageText,
            {std::string(CLIPModel::imageFile), std::string(CLIPModel::textFile), std::string(CLIPModel::vocabFile)},
            models.clip != nullptr),
        one(Kind::sentence, {std::string(Embedder::modelFile), std::string(Embedder::vocabFile)},
            models.sentence != nullptr),
    };
}

std::string EnrichmentModels::ids() const {
    std::string ids;
    const auto add = [&](bool there, std::string_view id) {
        // A comma goes only between entries: with the classifier and the sentence model present,
        // the result is the classifier id, a comma, then the sentence model name.
        if (there) ids += (ids.empty() ? "" : ",") + std::string(id);
    };
    add(classifier != nullptr, OnnxImageClassifier::modelId);
    add(clip != nullptr, CLIPModel::modelName);
    add(sentence != nullptr, Embedder::modelName);
    return ids;
}

bool EnrichmentModels::reconcile(Catalog& catalog) const {
    const auto now = ids();
    return catalog.pool().write([&](Connection& db) {
        const auto recorded =
            db.fetchScalar<std::string>("SELECT value FROM settings WHERE key = ?", {settingKey}).value_or("");
        // The fixed order in ids makes the same set give the same string, so equality means
        // nothing came or went, and no row or setting is touched.
        if (recorded == now) return false;
        const auto had = [&](std::string_view id) {
            // Wrapping both sides in commas matches whole ids only, so an id that is a prefix of
            // another never matches. An empty record becomes ",," and matches no id.
            return ("," + recorded + ",").find("," + std::string(id) + ",") != std::string::npos;
        };
        // This runs whether the classifier came or went. Only tag passes marked 2 on non-directory
        // images and videos whose preview pass is 1 go back to 0.
        if (had(OnnxImageClassifier::modelId) != (classifier != nullptr)) {
            db.execute("UPDATE files SET pass_tags = 0 WHERE pass_tags = 2 AND pass_thumb = 1 AND is_dir = 0 "
                       "AND kind IN ('image', 'video')");
        }
        if (!had(OnnxImageClassifier::modelId) && classifier) {
            // Videos scanned without a classifier have no scene tags: scan them again.
            db.execute("UPDATE files SET pass_scene = 0 WHERE pass_scene <> 0 AND is_dir = 0 AND kind = 'video' "
                       "AND drive_id IN (SELECT id FROM drives WHERE tags_enabled = 1)");
        }
        // A change in either vector model is enough; every skipped vector pass of a non-directory
        // is asked again through Catalog::vectorAgainSQL.
        if (had(CLIPModel::modelName) != (clip != nullptr) || had(Embedder::modelName) != (sentence != nullptr)) {
            db.execute("UPDATE files SET " + std::string(Catalog::vectorAgainSQL) + " WHERE pass_vec = 2 AND is_dir = 0");
        }
        // The upsert keeps one row per key and comes last, after the resets of the same write.
        db.execute("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   {settingKey, now});
        return true;
    });
}

} // namespace pebblenook

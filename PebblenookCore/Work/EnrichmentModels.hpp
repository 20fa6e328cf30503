#pragma once

#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

class Catalog;

// The models of the tag and vector passes found in a catalogue's models folder.
// A file the passes could not serve for want of a model is marked skipped; the ids
// of the models present are recorded with the catalogue, and when they change (a
// model installed or removed) the skipped tag and vector passes are set back to do.
struct EnrichmentModels {
    static constexpr std::string_view settingKey = "enrichment_models";

    std::shared_ptr<ImageClassifier> classifier;
    std::shared_ptr<CLIPModel> clip;
    std::shared_ptr<Embedder> sentence;

    // What the folder holds of one kind of model, for the settings window.
    struct Found {
        enum class Kind { imageTags, imageText, sentence };
        enum class State { missing, unusable, loaded };
        Kind kind;
        // The files the kind needs, by name in the models folder.
        std::vector<std::string> files;
        // Missing: a file is not there; unusable: all are, but the model would not
        // load (the log says why).
        State state;
    };

    // The shared models of the folder, each null when absent.
    static EnrichmentModels present(const std::filesystem::path& modelsDir);
    // Every kind, image tags first, then image/text vectors and sentence vectors.
    // Loads the models that are not loaded yet.
    static std::vector<Found> found(const std::filesystem::path& modelsDir);
    // The ids of the models present, in a fixed order, joined by ","; '' when none is.
    std::string ids() const;

    // Compares the ids with those recorded (none recorded counts as no model) and,
    // when they differ, sets back to do the tag passes skipped by a picture with a
    // preview when the classifier came or went, the scene pass of every video of a
    // drive with tags on when the classifier came, and every skipped vector pass
    // when a vector model came or went; records the ids; one write. True when they
    // differed. Throws database errors.
    bool reconcile(Catalog& catalog) const;
};

} // namespace pebblenook

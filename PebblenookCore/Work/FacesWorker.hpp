#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/Job.hpp"
#include "PebblenookCore/Faces/FoundFace.hpp"
#include "PebblenookCore/Platform/Picture.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

class FaceEngine;

// The "faces" pass ("Find people"): reads the faces of photos and videos and
// stores them, from the files of connected drives and from the previews the
// catalogue keeps of unplugged ones. A folder the user asked for is served first.
class FacesWorker final : public Worker {
public:
    static constexpr std::string_view passName = "faces";
    // Photos and stored pictures are decoded no larger than this on their longer side.
    static constexpr int maxPixel = 1600;
    // Files per batch; images of an unplugged drive only read small previews.
    static constexpr int stageLimit = 8;
    static constexpr int previewImageLimit = 24;
    // Faces left without a person or a group that one batch places first.
    static constexpr int unplacedPerBatch = 64;
    // Where in a video the thumbnail pass took its three frame pictures.
    static constexpr std::array<double, 3> frameShares{0.1, 0.5, 0.9};

    using EngineSource = std::function<std::shared_ptr<FaceEngine>()>;

    // One try at finding the batch's files.
    struct Stage {
        std::string clause;
        bool needsMount = true;
        int limit = 0;
        bool operator==(const Stage&) const = default;
    };

    explicit FacesWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics = Diagnostics::shared());
    // `engine` stands in for the shared engine of the installed models.
    FacesWorker(std::shared_ptr<Catalog> catalog, EngineSource engine,
                Diagnostics& diagnostics = Diagnostics::shared());

    std::string name() const override { return std::string(passName); }
    // Returns the files stored or marked; 0 while Find people is off or the models
    // are missing. Throws the catalogue's errors.
    int runBatch(int limit, std::stop_token stop) override;
    // The folder asked for first still has files waiting.
    bool urgent() const override;

    // Image extensions read for faces: the text-recognition images, camera raw and avif.
    static const std::set<std::string, std::less<>>& photoExts();
    static bool isPhoto(std::string_view ext);

    // The folder's stage: its images first (more of them on an unplugged drive), then all.
    static std::string firstClause(const Catalog::FacesFirst& first);
    static std::vector<Stage> firstStages(const Catalog::FacesFirst& first, bool mounted, int limit);
    // Images and videos of connected drives, those read from previews once connected,
    // then those of unplugged drives.
    static std::vector<Stage> stages(int limit);

    // A picture no larger than `side`, upright; a camera raw file's embedded picture.
    // None when it cannot be decoded.
    static std::optional<platform::Picture> loadPicture(const std::filesystem::path& file, int side);
    static std::vector<FoundFace> photoFaces(const std::filesystem::path& url, FaceEngine& engine);
    // The distinct faces of a video, from the frames the scene analysis samples under
    // its watchdog (no tags, no text); none when it stalled, ran too long or was stopped.
    static std::vector<FoundFace> clipFaces(const std::filesystem::path& url, const std::shared_ptr<FaceEngine>& engine,
                                            std::stop_token stop);
    // The faces of a file of an unplugged drive, from its stored preview (an image)
    // or its stored frame and scene pictures (a video); the preview and frames only
    // once the preview pass made them for this row.
    static std::vector<FoundFace> previewFaces(const Job& job, Catalog& catalog,
                                               const std::shared_ptr<FaceEngine>& engine);

private:
    enum class Outcome { finished, left, cancelled };

    std::vector<Job> choose(int limit);
    // `generation`: the catalogue's face data count when the batch began.
    Outcome handle(const Job& job, const std::shared_ptr<FaceEngine>& engine, std::uint64_t generation,
                   std::stop_token stop);
    Outcome mark(const Job& job);
    Outcome stored(std::uint64_t generation) const;
    bool driveMounted(std::int64_t driveId) const;

    std::shared_ptr<Catalog> catalog_;
    EngineSource engine_;
    Diagnostics& diagnostics_;
};

} // namespace pebblenook

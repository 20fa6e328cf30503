#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/Picture.hpp"
#include "PebblenookCore/Platform/VideoFile.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The "thumbnails" pass: one preview JPEG per file under the catalogue root (and
// three frames of a video), plus the file's duration and pixel size, so that a
// drive in a drawer can still be looked at. Works on several files at once.
class ThumbnailWorker final : public Worker {
public:
    static constexpr double defaultPixelSize = 320;
    static constexpr double previewQuality = 0.72;
    static constexpr double frameQuality = 0.7;
    // Pixel limits of the photo decoder, checked against the header before decoding.
    static constexpr std::int64_t largePhotoPixels = 150'000'000;  // JPEG, HEIC, HEIF, camera raw
    static constexpr std::int64_t photoPixels = 60'000'000;       // every other photo type
    // Above this even the streamed fallback declines a picture: shrinking it would
    // take minutes, and a header this large is more often a trap than a photo.
    static constexpr std::int64_t fallbackPixels = 300'000'000;
    static constexpr int frameCount = 3;

    enum class PhotoType { jpeg, heic, heif, png, tiff, gif, bmp, webp, cameraRaw, avif, jpegXL, photoshop };

    struct Photo {
        platform::Picture image;
        // The full picture's size as its header states it, before orientation.
        int width = 0;
        int height = 0;
    };
    using Facts = platform::VideoFile::Facts;

    explicit ThumbnailWorker(std::shared_ptr<Catalog> catalog, double pixelSize = defaultPixelSize,
                             std::optional<int> concurrency = std::nullopt,
                             Diagnostics& diagnostics = Diagnostics::shared());

    std::string name() const override { return "thumbnails"; }
    // Never throws for one file's trouble: only a failed job query ends the batch.
    int runBatch(int limit, std::stop_token stop) override;

    // The photo type of a file's content as libvips's loader names it; camera raw files
    // go by their extension, since most of them look like TIFF inside. None for anything else.
    static std::optional<PhotoType> photoType(std::string_view loader, std::string_view ext);
    static std::int64_t maxPixels(PhotoType type);
    // A photo type within its pixel limit, shrunk to `size` while it loads (camera raw:
    // its embedded picture when that is at least 90% of the size wanted); none when
    // the decoder declines it.
    static std::optional<Photo> photo(const std::filesystem::path& file, std::string_view ext, double size);
    // Frames at 10, 50 and 90 percent of `duration`, each any frame within 15% of the
    // duration (at least 1 s) of its time; a frame that fails is left out.
    static std::vector<platform::Picture> videoFrames(platform::VideoFile& video, double duration, double size);
    // The preview of any file when the decoders above gave none: the first page of a
    // PDF, cover art or a first frame, a camera's embedded picture, a streamed
    // shrink of a picture, or for other documents the picture of the desktop's
    // thumbnailer for their type. Throws std::runtime_error when there is none.
    static platform::Picture generate(const std::filesystem::path& file, FileKind kind, std::string_view ext,
                                      double size);
    // The pixel size a picture's header states (a camera raw file: its sensor picture's).
    static std::optional<platform::ImageFiles::Size> imageSize(const std::filesystem::path& file, std::string_view ext);
    static void writeJPEG(const platform::Picture& picture, const std::filesystem::path& file, double quality);

private:
    struct Outcome;
    // A preview made for the job at `index` of the batch: its pictures, staged until
    // `record` puts them in place, its facts, and how many frames it has.
    struct Made {
        std::size_t index = 0;
        Facts facts;
        StagedPictures pictures;
        int frames = 0;
    };
    // True when the file's outcome was recorded. A preview made leaves it in `made`
    // instead, for `record` to store with others of the batch.
    bool process(const Job& job, std::optional<Made>& made);
    // Stores the previews made in one write (file by file when that fails), each only
    // on the row it was made of (Catalog::isCurrent), then puts their pictures in place;
    // how many files it finished. A preview that does not land leaves its file to do, no
    // picture of its own behind and the file's earlier pictures as they were.
    int record(const std::vector<Job>& jobs, std::vector<Made>& made);
    // After the commit: the pictures of the previews that landed in place; how many of
    // those files stay finished.
    int placePictures(const std::vector<Job>& jobs, const std::vector<Made*>& landed);
    Outcome produce(const Job& job, const std::filesystem::path& url) const;
    // Marks the file as without preview unless its drive went away; true when marked.
    bool giveUp(const Job& job);

    std::shared_ptr<Catalog> catalog_;
    double pixelSize_;
    std::optional<int> concurrency_;
    Diagnostics& diagnostics_;
};

} // namespace pebblenook

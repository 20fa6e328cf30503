#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Drives/DriveSpeed.hpp"
#include "PebblenookCore/Platform/DesktopThumbnailer.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/PdfDocument.hpp"
#include "PebblenookCore/Platform/RawPreview.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"
#include "PebblenookCore/Work/TaskWindow.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <span>
#include <stdexcept>
#include <system_error>

namespace pebblenook {

namespace fs = std::filesystem;
using platform::ImageFiles;
using platform::Picture;
using platform::VideoFile;

namespace {

bool isCameraRaw(std::string_view ext) {
    static const ExtensionSet raw{"arw", "cr2", "cr3", "nef", "nrw", "dng", "raf", "orf",
                                  "rw2", "pef", "srw", "x3f", "3fr", "erf", "mrw", "raw"};
    return raw.contains(ext);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

int sideLimit(double size) { return std::max(1, int(size)); }

// The thumbnail reaches at least 90% of the size wanted.
bool largeEnough(int longer, int fullLonger, int side) { return 10LL * longer >= 9LL * std::min(fullLonger, side); }

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

struct ThumbnailWorker::Outcome {
    std::vector<Picture> frames;  // three, or none
    std::optional<Picture> preview;
    Facts facts;
};

ThumbnailWorker::ThumbnailWorker(std::shared_ptr<Catalog> catalog, double pixelSize, std::optional<int> concurrency,
                                 Diagnostics& diagnostics)
    : catalog_(std::move(catalog)), pixelSize_(pixelSize), concurrency_(concurrency), diagnostics_(diagnostics) {}

std::optional<ThumbnailWorker::PhotoType> ThumbnailWorker::photoType(std::string_view loader, std::string_view ext) {
    if (isCameraRaw(ext)) return PhotoType::cameraRaw;
    if (contains(loader, "jpeg")) return PhotoType::jpeg;
    if (contains(loader, "heif")) {
        // One loader reads both; AVIF is held to the lower limit.
        if (ext == "avif") return PhotoType::avif;
        return ext == "heif" ? PhotoType::heif : PhotoType::heic;
    }
    if (contains(loader, "png")) return PhotoType::png;
    if (contains(loader, "tiff")) return PhotoType::tiff;
    if (contains(loader, "gif")) return PhotoType::gif;
    if (contains(loader, "webp")) return PhotoType::webp;
    if (contains(loader, "jxl")) return PhotoType::jpegXL;
    // The general loader reads many formats; take only those the photo list names.
    if (contains(loader, "magick")) {
        if (ext == "bmp") return PhotoType::bmp;
        if (ext == "psd" || ext == "psb") return PhotoType::photoshop;
    }
    return std::nullopt;
}

std::int64_t ThumbnailWorker::maxPixels(PhotoType type) {
    switch (type) {
    case PhotoType::jpeg:
    case PhotoType::heic:
    case PhotoType::heif:
    case PhotoType::cameraRaw: return largePhotoPixels;
    default: return photoPixels;
    }
}

std::optional<ThumbnailWorker::Photo> ThumbnailWorker::photo(const fs::path& file, std::string_view ext,
                                                             double size) {
    const int side = sideLimit(size);
    if (isCameraRaw(ext)) {
        const auto type = PhotoType::cameraRaw;
        // Never developed in full: the camera's own picture serves when it is large enough.
        const auto embedded = platform::RawPreview::largest(file);
        if (!embedded || !embedded->fullSize) return std::nullopt;
        const auto full = *embedded->fullSize;
        if (std::int64_t(full.width) * full.height > maxPixels(type) ||
            std::int64_t(embedded->size.width) * embedded->size.height > maxPixels(type)) {
            return std::nullopt;
        }
        try {
            auto image = ImageFiles::thumbnail(embedded->bytes, side);
            const int stated = std::max(embedded->size.width, embedded->size.height);
            const int longer = stated > 0 ? stated : image.longerSide();
            if (!largeEnough(std::min(longer, side), std::max(full.width, full.height), side)) return std::nullopt;
            return Photo{std::move(image), full.width, full.height};
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    }

    const auto header = ImageFiles::header(file);
    if (!header) return std::nullopt;
    const auto type = photoType(header->loader, ext);
    if (!type) return std::nullopt;
    const auto full = header->size;
    if (std::int64_t(full.width) * full.height > maxPixels(*type)) return std::nullopt;
    try {
        // Shrink-on-load decodes JPEG, WebP and HEIC at a fraction of their size, so a
        // picture's own small thumbnail is never needed.
        return Photo{ImageFiles::thumbnail(file, side), full.width, full.height};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<Picture> ThumbnailWorker::videoFrames(VideoFile& video, double duration, double size) {
    std::vector<Picture> frames;
    if (!(duration > 0)) return frames;
    const double tolerance = std::max(0.15 * duration, 1.0);
    for (const double share : {0.1, 0.5, 0.9}) {
        if (auto frame = video.frame(share * duration, tolerance, sideLimit(size))) frames.push_back(std::move(*frame));
    }
    return frames;
}

Picture ThumbnailWorker::generate(const fs::path& file, FileKind kind, std::string_view ext, double size) {
    const int side = sideLimit(size);
    if (ext == "pdf") {
        const platform::PdfDocument document(file);
        return document.render(0, 1000.0, side);
    }
    if (kind == FileKind::audio || kind == FileKind::video) {
        VideoFile media(file);
        if (const auto cover = media.coverArt()) return ImageFiles::thumbnail(*cover, side);
        if (auto frame = media.firstFrame(side)) return std::move(*frame);
        throw std::runtime_error("no picture in " + file.filename().string());
    }
    if (isCameraRaw(ext)) {
        const auto embedded = platform::RawPreview::largest(file);
        if (!embedded || std::int64_t(embedded->size.width) * embedded->size.height > fallbackPixels) {
            throw std::runtime_error("no usable embedded picture in " + file.filename().string());
        }
        return ImageFiles::thumbnail(embedded->bytes, side);
    }
    const auto header = ImageFiles::header(file);
    if (!header && (kind == FileKind::doc || kind == FileKind::other)) {
        // Office documents and the like: the desktop's own thumbnailers know them.
        if (auto made = platform::DesktopThumbnailer::preview(file, ext, side)) return std::move(*made);
    }
    if (!header) throw std::runtime_error("no preview for " + file.filename().string());
    if (std::int64_t(header->size.width) * header->size.height > fallbackPixels) {
        throw std::runtime_error(file.filename().string() + " is too large to preview");
    }
    return ImageFiles::thumbnail(file, side);
}

std::optional<ImageFiles::Size> ThumbnailWorker::imageSize(const fs::path& file, std::string_view ext) {
    if (isCameraRaw(ext)) {
        // Read as TIFF, a raw file would give the size of its first small picture.
        const auto embedded = platform::RawPreview::largest(file);
        return embedded ? embedded->fullSize : std::nullopt;
    }
    return ImageFiles::size(file);
}

void ThumbnailWorker::writeJPEG(const Picture& picture, const fs::path& file, double quality) {
    ImageFiles::writeJPEG(picture, file, quality);
}

int ThumbnailWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs =
        catalog_->jobs(BackgroundPass::thumbnails.jobClause, BackgroundPass::thumbnails.needsMount, limit);
    if (jobs.empty()) return 0;
    const auto width = std::max<std::int64_t>(
        1, concurrency_ ? *concurrency_ : DriveSpeed::thumbnailConcurrency(jobs.front().drive, *catalog_));
    // Few commits rather than one a file: the previews are the work, the rows a note of
    // it. Once every file has begun, each that ends stores what waits, so a file whose
    // read never returns holds up the rows of no other.
    std::mutex lock;
    std::vector<Made> waiting;
    std::atomic<std::size_t> begun{0};
    std::atomic<int> stored{0};
    const auto store = [&] {
        std::vector<Made> taken;
        {
            std::lock_guard held(lock);
            taken.swap(waiting);
        }
        if (!taken.empty()) stored.fetch_add(record(jobs, taken));
    };
    const int settled = runTaskWindow(jobs.size(), std::size_t(width), stop, [&](std::size_t i) {
        begun.fetch_add(1);
        std::optional<Made> made;
        const bool done = process(jobs[i], made);
        if (made) {
            made->index = i;
            std::lock_guard held(lock);
            waiting.push_back(std::move(*made));
        }
        if (begun.load() == jobs.size()) store();
        return done;
    });
    store();
    return settled + stored.load();
}

int ThumbnailWorker::record(const std::vector<Job>& jobs, std::vector<Made>& made) {
    const auto mark = [&](Connection& db, const Made& preview) {
        const auto& job = jobs[preview.index];
        if (!Catalog::isCurrent(db, job.file)) return false;
        const auto bind = [](const auto& value) { return value ? DatabaseValue(*value) : DatabaseValue(); };
        const auto& facts = preview.facts;
        db.execute("UPDATE files SET pass_thumb = 1, duration = coalesce(?, duration), "
                   "width = coalesce(?, width), height = coalesce(?, height) WHERE id = ?",
                   {bind(facts.duration), bind(facts.width), bind(facts.height), job.file.id});
        return true;
    };
    // The rows first; the pictures go in place only once they are committed, so a write
    // rolled back leaves the files' earlier pictures as they were and none of its own.
    // A clear of the previews waits until they are in place.
    const auto held = catalog_->holdPreviews();
    std::vector<Made*> landed;
    int stored = 0;
    try {
        landed = catalog_->pool().write([&](Connection& db) {
            std::vector<Made*> marked;
            for (auto& preview : made) {
                if (mark(db, preview)) marked.push_back(&preview);
            }
            return marked;
        });
    } catch (const std::exception&) {
        // Then each on its own, so that one row's trouble costs only its own file.
        for (auto& preview : made) {
            try {
                if (catalog_->pool().write([&](Connection& db) { return mark(db, preview); })) {
                    landed.push_back(&preview);
                }
            } catch (const std::exception&) {
                const auto& job = jobs[preview.index];
                if (giveUp(job)) ++stored;
            }
        }
    }
    return stored + placePictures(jobs, landed);
}

int ThumbnailWorker::placePictures(const std::vector<Job>& jobs, const std::vector<Made*>& landed) {
    const auto& paths = catalog_->paths();
    struct Placing {
        const Job* job;
        std::vector<fs::path> pictures;
        // When a picture could not be put in place: what the file's pass goes back to.
        std::optional<int> undo;
        bool stands = false;
    };
    std::vector<Placing> placing;
    for (auto* preview : landed) {
        const auto& job = jobs[preview->index];
        auto placed = preview->pictures.place();
        std::optional<int> undo;
        if (placed.failed > 0) {
            // Pictures gone from the staging folder meanwhile are made again; a
            // destination that refuses them gives the file up, as a failed write does.
            undo = placed.failed == placed.lost ? 0 : 2;
        } else {
            std::error_code ignored;
            // Frames of an earlier version of the file would stand for this one.
            for (int i = preview->frames; i < frameCount; ++i) {
                fs::remove(paths.frameURL(job.drive.id, job.file.id, i), ignored);
            }
        }
        placing.push_back({&job, std::move(placed.destinations), undo});
    }
    if (placing.empty()) return 0;

    // Each file is checked to be still the one its pictures were made of, with its
    // preview recorded: a file forgotten or changed meanwhile keeps none of them.
    const auto check = [&](std::span<Placing> items) {
        const auto body = [&](Connection& db) {
            for (auto& item : items) {
                item.stands = false;  // also after a try rolled back
                const auto& file = item.job->file;
                const auto recorded =
                    db.fetchScalar<std::int64_t>("SELECT pass_thumb FROM files WHERE id = ?", {file.id});
                if (recorded != 1 || !Catalog::isCurrent(db, file)) continue;
                if (item.undo) db.execute("UPDATE files SET pass_thumb = ? WHERE id = ?", {*item.undo, file.id});
                item.stands = true;
            }
        };
        if (std::any_of(items.begin(), items.end(), [](const Placing& item) { return item.undo.has_value(); })) {
            catalog_->pool().write(body);
        } else {
            catalog_->pool().read(body);
        }
    };
    try {
        check(placing);
    } catch (const std::exception&) {
        // Then each on its own, so that one row's trouble costs only its own file.
        for (auto& item : placing) {
            try {
                check(std::span(&item, 1));
            } catch (const std::exception&) {
                // Unchecked, a preview placed in full stays: its row said so a moment ago.
                // One that was not may still be recorded as made: the next start makes it again.
                item.stands = !item.undo;
                const auto& job = *item.job;
                if (item.undo) StagedPictures::noteUnplaced(paths, paths.thumbURL(job.drive.id, job.file.id));
            }
        }
    }
    int finished = 0;
    for (const auto& item : placing) {
        // A file given up counts as finished, one to be made again does not.
        if (item.stands && item.undo.value_or(1) != 0) ++finished;
        if (item.stands && !item.undo) continue;
        std::error_code ignored;
        for (const auto& picture : item.pictures) fs::remove(picture, ignored);
    }
    return finished;
}

ThumbnailWorker::Outcome ThumbnailWorker::produce(const Job& job, const fs::path& url) const {
    Outcome outcome;
    const auto& file = job.file;
    if (file.kind == FileKind::image) {
        if (auto decoded = photo(url, file.ext, pixelSize_)) {
            outcome.preview = std::move(decoded->image);
            outcome.facts.width = decoded->width;
            outcome.facts.height = decoded->height;
        } else {
            outcome.preview = generate(url, file.kind, file.ext, pixelSize_);
            if (const auto size = imageSize(url, file.ext)) {
                outcome.facts.width = size->width;
                outcome.facts.height = size->height;
            }
        }
    } else if (file.kind == FileKind::video) {
        std::optional<VideoFile> video;
        try {
            video.emplace(url);
            outcome.facts = video->facts();
        } catch (const std::runtime_error&) {
            // No facts; the fallback below has its say.
        }
        if (video && outcome.facts.duration && *outcome.facts.duration > 0) {
            outcome.frames = videoFrames(*video, *outcome.facts.duration, pixelSize_);
        }
        if (outcome.frames.size() == std::size_t(frameCount)) {
            outcome.preview = outcome.frames[1];  // the middle of the video says more than its first second
        } else {
            outcome.frames.clear();
            video.reset();  // its decoder's frames are not held while the fallback decodes
            outcome.preview = generate(url, file.kind, file.ext, pixelSize_);
        }
    } else {
        outcome.preview = generate(url, file.kind, file.ext, pixelSize_);
        if (file.kind == FileKind::audio) {
            try {
                outcome.facts = VideoFile(url).facts();
            } catch (const std::runtime_error&) {
            }
        }
    }
    return outcome;
}

bool ThumbnailWorker::giveUp(const Job& job) {
    // A file that failed on a drive no longer there (pulled, or its FUSE process
    // ended, while the file's name still looks present) stays to do.
    if (!Job::driveThere(job.drive, platform::MountTable::read())) return false;
    try {
        catalog_->setPass("pass_thumb", 2, job.file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ThumbnailWorker::process(const Job& job, std::optional<Made>& made) {
    const auto url = job.url();
    if (!url || !present(*url)) {
        if (!Job::gone(url, job.drive)) return false;
        try {
            catalog_->setPass("pass_thumb", 2, job.file);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Every reader below refuses pipes and devices itself; a helper program handed the
    // path would not, so nothing but a regular file goes on.
    if (!platform::RegularFile::isRegular(*url)) return giveUp(job);

    if (!job.claim()) return false;  // let go to a later batch, which reads it
    const Diagnostics::InFlight flight(diagnostics_, "thumbnails", job.file.path);
    const auto& paths = catalog_->paths();
    // Staged: they are put in place with the row, only if it is still this file.
    StagedPictures pictures(paths);
    Outcome outcome;
    try {
        outcome = produce(job, *url);
        const auto stage = [&](const Picture& picture, const fs::path& destination, double quality) {
            pictures.write(destination, [&](const fs::path& to) { writeJPEG(picture, to, quality); });
        };
        for (std::size_t i = 0; i < outcome.frames.size(); ++i) {
            stage(outcome.frames[i], paths.frameURL(job.drive.id, job.file.id, int(i)), frameQuality);
        }
        stage(*outcome.preview, paths.thumbURL(job.drive.id, job.file.id), previewQuality);
    } catch (const std::exception&) {
        return giveUp(job);
    }

    made.emplace(Made{0, std::move(outcome.facts), std::move(pictures), int(outcome.frames.size())});
    return false;
}

} // namespace pebblenook

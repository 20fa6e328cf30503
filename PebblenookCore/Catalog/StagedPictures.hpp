#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"

#include <filesystem>
#include <utility>
#include <vector>

namespace pebblenook {

namespace platform {
struct Picture;
}

// The pictures a pass made of one file, written under names of their own in the
// catalogue's staging folder and put in place only in the write that stores the pass's
// result, once the file's row is known to be the file they were made of. Pictures
// never put in place are removed when this goes, so a result that does not land
// leaves no picture behind, in the folder of no drive.
class StagedPictures {
public:
    explicit StagedPictures(const CatalogPaths& paths);
    ~StagedPictures();
    StagedPictures(const StagedPictures&) = delete;
    StagedPictures& operator=(const StagedPictures&) = delete;
    StagedPictures(StagedPictures&& other) noexcept;
    StagedPictures& operator=(StagedPictures&& other) noexcept;

    // Writes `picture` as a JPEG that is to replace `destination`; throws as
    // platform::ImageFiles::writeJPEG does.
    void write(const platform::Picture& picture, const std::filesystem::path& destination, double quality);
    bool empty() const noexcept { return pictures_.empty(); }
    // Puts every picture in place, replacing what stood there; throws
    // std::filesystem::filesystem_error when one cannot be moved.
    void place();

    // The staging folder under `paths`; pictures left there by a run that ended before
    // placing them are removed by `removeLeftovers`.
    static std::filesystem::path folder(const CatalogPaths& paths);
    static void removeLeftovers(const CatalogPaths& paths) noexcept;

private:
    void discard() noexcept;

    std::filesystem::path folder_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pictures_;  // staged, destination
};

} // namespace pebblenook

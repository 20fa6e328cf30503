#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook {

// The pictures a pass made of one file (previews, frames, scene pictures, face crops),
// written under names of their own in the catalogue's staging folder and put in place
// only once the write that stores the pass's result has committed. Pictures never put in
// place are removed when this goes, so a result that does not land leaves no picture
// behind, in the folder of no drive and among no faces.
// A process that ends between the commit and the move leaves them staged: the next
// start settles them (LeftoverPictures), so each staged name tells its destination.
// The pass that makes a picture encodes it: this only stages and moves files.
class StagedPictures {
public:
    // Makes the file named by its argument; throws when it cannot.
    using Writer = std::function<void(const std::filesystem::path& file)>;

    // What `place` did.
    struct Placed {
        // The destinations that now hold their picture.
        std::vector<std::filesystem::path> destinations;
        // Pictures that could not be moved; they are gone.
        std::size_t failed = 0;
        // Of those, pictures already gone from the staging folder (removed by hand
        // meanwhile), not pictures the destination refused.
        std::size_t lost = 0;
        // Why the first of them could not be moved.
        std::string error;
    };

    // What a process that ended left in its staging folder: a picture, or its note that
    // a picture whose row may say it is there could not be put in place.
    struct Leftover {
        std::filesystem::path staged;
        std::filesystem::path destination;
        bool note = false;
    };
    enum class Settled { placed, refused, gone };

    explicit StagedPictures(const CatalogPaths& paths);
    ~StagedPictures();
    StagedPictures(const StagedPictures&) = delete;
    StagedPictures& operator=(const StagedPictures&) = delete;
    StagedPictures(StagedPictures&& other) noexcept;
    StagedPictures& operator=(StagedPictures&& other) noexcept;

    // Stages the picture `writer` makes, to replace `destination`. When it throws, that
    // error goes on and nothing of the picture is kept.
    void write(const std::filesystem::path& destination, const Writer& writer);
    bool empty() const noexcept { return pictures_.empty(); }
    std::size_t size() const noexcept { return pictures_.size(); }
    // Puts every picture in place, replacing what stood there; one that cannot be moved
    // is left out. Throws only std::bad_alloc, before anything is moved.
    Placed place();

    // The staging folder of this process under `paths`.
    static std::filesystem::path folder(const CatalogPaths& paths);
    // Leaves a note in this process's folder, for the next start, that `destination`'s
    // picture could not be put in place while its row may say it is there.
    static void noteUnplaced(const CatalogPaths& paths, const std::filesystem::path& destination) noexcept;
    // What processes that ended left staged under `paths` (an earlier process with this
    // one's id among them); a name that tells no destination is left out.
    static std::vector<Leftover> leftovers(const CatalogPaths& paths);
    // Moves a leftover picture to its destination; a note is refused.
    static Settled settle(const Leftover& leftover) noexcept;
    // Removes the folders of processes that ended, with all that is left in them.
    static void removeLeftovers(const CatalogPaths& paths) noexcept;

private:
    void discard() noexcept;
    // The staged name of a picture for `destination`, under `folder`.
    std::filesystem::path stagedName(const std::filesystem::path& destination, const std::string& tag) const;

    std::filesystem::path thumbs_;
    std::filesystem::path faces_;
    std::filesystem::path folder_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pictures_;  // staged, destination
};

} // namespace pebblenook

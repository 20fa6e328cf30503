#pragma once

#include "Support/RealMount.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace pebblenook::test {

// An exFAT card image mounted through FUSE as Debian mounts cards, inside a test's
// private mount namespace. Ending its FUSE process pulls the card as a dying reader
// does: the mount stays listed, the kernel still answers for the root and for names
// looked up in the last second, and every read fails with "Transport endpoint is not
// connected".
class FuseCard {
public:
    // The first tool missing here, if any.
    static std::optional<std::string> missingTool();

    // Formats the image `work`/`file` with the label; nothing is mounted yet.
    FuseCard(const std::filesystem::path& work, const std::string& file, const std::string& label,
             std::filesystem::path mountPoint);
    ~FuseCard();
    FuseCard(const FuseCard&) = delete;
    FuseCard& operator=(const FuseCard&) = delete;

    bool attached() const { return !image_.device().empty(); }
    const std::filesystem::path& root() const { return point_; }

    bool plugIn();
    // Kills the card's FUSE process and returns once the kernel has let go of it; false
    // when no such process was found or it did not end.
    bool endProcess();
    // Unmounts the card, a dead mount too.
    bool unplug();

private:
    std::optional<pid_t> process() const;

    LoopImage image_;
    std::filesystem::path point_;
    bool mounted_ = false;
};

} // namespace pebblenook::test

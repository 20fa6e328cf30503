#pragma once

#include "Support/RealMount.hpp"

#include <atomic>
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
    // Stops the card's FUSE process, as a share whose server stops answering: every request to
    // the card then waits. resume() lets it go on; the card is resumed when it goes away.
    bool stop();
    bool resume();
    // Returns once the card is stopped and a request to it waits; false when none came within a minute.
    bool waitUntilAsked() const;
    // Unmounts the card, a dead mount too.
    bool unplug();

private:
    std::optional<pid_t> process() const;

    LoopImage image_;
    std::filesystem::path point_;
    bool mounted_ = false;
    // The process stopped, 0 when none is; stopped on one thread, resumed on another.
    std::atomic<pid_t> stopped_{0};
};

} // namespace pebblenook::test

#pragma once

#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace pebblenook::test {

// An ordinary user's view of files, for tests of what such a user may not read.
// Root reads every folder whatever its mode, so a test running as root hands its
// work to "nobody"; a test running as an ordinary user is one already.
struct OrdinaryUser {
    // "nobody" when the test runs as root, else the test's own user.
    static uid_t uid();
    static gid_t gid();

    // Gives `path` and everything beneath it to the ordinary user (nothing to do
    // when the test runs as that user).
    static void own(const std::filesystem::path& path);

    // Runs `body` on a thread of its own whose credentials are the ordinary user's,
    // and waits for it; threads it starts inherit them. Only that thread drops root:
    // the rest of the test keeps it. Rethrows what `body` throws.
    static void run(const std::function<void()>& body);

    OrdinaryUser() = delete;
};

} // namespace pebblenook::test

#pragma once

#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/SolidPicture.hpp"
#include "Support/TempDirectory.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace pebblenook::test {

// A desktop of the test's own whose thumbnailer, for files ending in `ext`, waits for the
// test before it hands out its picture: the preview batch that reaches such a file is held
// there, with the previews it made before it waiting to be stored.
class WaitingThumbnailer {
public:
    explicit WaitingThumbnailer(const std::string& ext) {
        namespace fs = std::filesystem;
        desktop_.write("system/mime/globs2", "50:application/x-pebbledoc:*." + ext + "\n");
        const auto picture = desktop_.path() / "page.jpg";
        platform::ImageFiles::writeJPEG(solidPicture(40, 40, 0, 0, 255), picture, 0.9);
        const auto program = desktop_.write("bin/slow", "#!/bin/sh\ntouch '" + (desktop_ / "reached").string() +
                                                            "'\nwhile [ ! -e '" + (desktop_ / "go").string() +
                                                            "' ]; do sleep 0.02; done\ncp '" + picture.string() +
                                                            "' \"$2\"\n");
        fs::permissions(program, fs::perms::owner_all);
        desktop_.write("system/thumbnailers/slow.thumbnailer", "[Thumbnailer Entry]\nExec=" + program.string() +
                                                                   " %i %o\nMimeType=application/x-pebbledoc;\n");
    }

    // True once a batch waits in the thumbnailer (at most two minutes).
    bool reached() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!std::filesystem::exists(desktop_ / "reached")) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void release() const { desktop_.write("go"); }

private:
    TempDirectory desktop_{"pebblenook-desktop"};
    ScopedEnvironment dataHome_{"XDG_DATA_HOME", (desktop_.path() / "user").c_str()};
    ScopedEnvironment dataDirs_{"XDG_DATA_DIRS", (desktop_.path() / "system").c_str()};
};

} // namespace pebblenook::test

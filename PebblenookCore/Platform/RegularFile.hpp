#pragma once

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace pebblenook::platform {

// A file of a drive opened for reading, known to be a regular file. The open never
// waits: a named pipe, a device or a socket under a file's name is refused rather
// than read, since reading one can block for ever or change the device.
class RegularFile {
public:
    // Thrown for a path that names something other than a regular file.
    class NotRegular : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Follows links. Throws NotRegular for anything but a regular file, and
    // std::system_error when the path cannot be opened.
    explicit RegularFile(const std::filesystem::path& file);

    int descriptor() const noexcept { return fd_.get(); }
    // The size when it was opened.
    std::int64_t size() const noexcept { return size_; }
    // A name under which this same file opens again, in this process and in the
    // children it starts, for libraries that take a path; valid while this is open.
    std::filesystem::path reopenPath() const;

    // The path names a regular file now; false for anything else and when it cannot be opened.
    static bool isRegular(const std::filesystem::path& file) noexcept;

private:
    FileDescriptor fd_;
    std::int64_t size_ = 0;
};

} // namespace pebblenook::platform

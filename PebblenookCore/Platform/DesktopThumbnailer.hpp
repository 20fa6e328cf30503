#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::platform {

// The desktop's preview makers for files no reader of ours previews: the
// freedesktop thumbnailers registered as thumbnailers/*.thumbnailer in the XDG
// data folders (gsf-office-thumbnailer for office documents, for one). A
// thumbnailer runs on a file of a drive we do not trust, so it gets an argument
// list and no shell, a time limit, an output file in a folder of our own, and a
// cap on what it may write.
class DesktopThumbnailer {
public:
    // Longest a thumbnailer may take before it and what it started are killed.
    static constexpr std::chrono::seconds timeLimit{20};
    // Largest picture file it may leave, and largest picture it may state.
    static constexpr std::uintmax_t maxPictureBytes = 16 * 1024 * 1024;
    static constexpr std::int64_t maxPicturePixels = 64'000'000;
    // Messages it may print on each stream before it is killed.
    static constexpr std::size_t maxMessageBytes = 64 * 1024;

    struct Entry {
        std::filesystem::path program;     // resolved to an executable file
        std::vector<std::string> arguments;  // after the program, field codes still in
        std::vector<std::string> mimeTypes;
    };

    // One .thumbnailer file; none when it is not a usable entry (no Exec, a
    // TryExec or program that is not installed).
    static std::optional<Entry> read(const std::filesystem::path& file);
    // The first registered entry, user's folder first, that handles `mimeType`.
    static std::optional<Entry> forType(std::string_view mimeType);
    // The arguments of `entry` for one run: %i the input path, %u its file URI,
    // %o the output path, %s the size, %% a percent sign.
    static std::vector<std::string> arguments(const Entry& entry, const std::filesystem::path& input,
                                              const std::filesystem::path& output, int size);
    // Runs `entry` on `file` and gives its picture shrunk to `size`. Throws
    // std::runtime_error when it fails, runs too long, or leaves no usable picture.
    static Picture run(const Entry& entry, const std::filesystem::path& file, int size,
                       std::chrono::milliseconds timeout = timeLimit);
    // The preview of `file` by the thumbnailer registered for its extension's MIME
    // type; none when no thumbnailer handles that type. Throws as run() does.
    static std::optional<Picture> preview(const std::filesystem::path& file, std::string_view extension, int size);

    DesktopThumbnailer() = delete;
};

} // namespace pebblenook::platform

#pragma once

#include "PebblenookCore/Media/ModelTransfer.hpp"
#include "PebblenookCore/Media/TransferError.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace pebblenook {

// What the speech and face model downloads share: the streamed SHA-256 of a
// file, a whole-file fetch into the private temporary folder, and installing a
// verified copy under its final name.
class ModelDownload {
public:
    // Files in progress are named this followed by a UUID.
    static constexpr std::string_view tempPrefix = "pn-model-";
    // The digest reads the file in pieces of this size, never the whole at once.
    static constexpr std::size_t digestReadBytes = 4 * 1024 * 1024;

    // The SHA-256 digest of a file as 64 lower-case hexadecimal characters; throws
    // std::system_error when the file cannot be opened or read.
    static std::string sha256(const std::filesystem::path& file);

    // Fetches `url` whole into a new "pn-model-" file of the private temporary
    // folder and returns its path. `onBytes` receives the bytes written so far after
    // every chunk. An answer outside 200-299 fails with `badServerResponse`, and so
    // does one longer than `expectedBytes`, as soon as it passes them; on any failure
    // the partial file is deleted before the error is thrown.
    static std::filesystem::path fetch(const std::string& url, std::int64_t expectedBytes,
                                       const std::function<void(std::int64_t)>& onBytes,
                                       const ModelTransfer::Settings& settings, std::stop_token stop);

    // The error of an answer that runs past the `expectedBytes` of a model file.
    static TransferError tooLong(std::int64_t expectedBytes);

    // Moves a verified copy to `destination`, replacing what was there. Across file
    // systems the copy is first written beside the destination under a hidden name
    // and then renamed, so a half-written file never stands under the final name.
    // The source is gone afterwards, also when the move fails.
    static void install(const std::filesystem::path& copy, const std::filesystem::path& destination);

    ModelDownload() = delete;
};

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Faces/DownloadDetail.hpp"
#include "PebblenookCore/Media/ModelTransfer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace pebblenook {

// One attempt at filling a partial download file: asks for the bytes from the
// file's length on, appends them when the server honours the range (206), and
// starts the file over when it sends the whole (200).
class ResumingFetch {
public:
    // Asked at most every this often while data arrives; true ends the transfer early without error.
    static constexpr double stopQuestionSeconds = 2.0;
    // Progress reports come at most this often.
    static constexpr double reportSeconds = 0.5;
    // The rate looks back over about this long.
    static constexpr double rateWindowSeconds = 10.0;

    // Throws TransferError (`badServerResponse` for a status other than 200 and
    // 206 or an answer that runs past `total`, `cancelled` on a stop) or the file
    // error; the partial file keeps what it got, but nothing of an answer too long.
    static void run(const std::string& source, const std::filesystem::path& destination, std::int64_t total,
                    const std::function<bool()>& stopWhen, const std::function<void(const DownloadDetail&)>& onBytes,
                    const ModelTransfer::Settings& settings, std::stop_token stop);

    ResumingFetch() = delete;
};

} // namespace pebblenook

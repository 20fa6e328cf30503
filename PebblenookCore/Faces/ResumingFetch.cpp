#include "PebblenookCore/Faces/ResumingFetch.hpp"

#include "PebblenookCore/Media/ModelDownload.hpp"
#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <cerrno>
#include <chrono>
#include <deque>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

// Thrown from the data handler when the caller's stop question says so.
struct StoppedEarly {};

[[noreturn]] void failIO(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void ResumingFetch::run(const std::string& source, const fs::path& destination, std::int64_t total,
                        const std::function<bool()>& stopWhen, const std::function<void(const DownloadDetail&)>& onBytes,
                        const ModelTransfer::Settings& settings, std::stop_token stop) {
    platform::FileDescriptor fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen()) failIO("cannot open " + destination.string());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) failIO("cannot read " + destination.string());
    std::int64_t have = status.st_size;
    if (have > total) {
        if (::ftruncate(fd.get(), 0) != 0) failIO("cannot truncate " + destination.string());
        have = 0;
    }

    std::int64_t done = have;
    std::deque<std::pair<double, std::int64_t>> samples;
    double lastTold = 0;
    double lastChecked = 0;

    ModelTransfer::Handler handler;
    handler.onStatus = [&](long code) {
        if (code == 200) {
            if (::ftruncate(fd.get(), 0) != 0) failIO("cannot truncate " + destination.string());
            done = 0;
        } else if (code != 206) {
            throw TransferError(TransferError::Kind::badServerResponse,
                                "bad server response (status " + std::to_string(code) + ")");
        }
        if (::lseek(fd.get(), 0, SEEK_END) < 0) failIO("cannot seek in " + destination.string());
    };
    handler.onData = [&](std::span<const char> bytes) {
        // An answer longer than the archive is some other file: none of it is kept.
        if (std::int64_t(bytes.size()) > total - done) {
            if (::ftruncate(fd.get(), 0) != 0) failIO("cannot truncate " + destination.string());
            throw ModelDownload::tooLong(total);
        }
        for (auto rest = bytes; !rest.empty();) {
            const auto written = ::write(fd.get(), rest.data(), rest.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                failIO("cannot write " + destination.string());
            }
            rest = rest.subspan(std::size_t(written));
        }
        done += std::int64_t(bytes.size());
        const double now = secondsNow();
        samples.emplace_back(now, done);
        while (samples.size() > 2 && now - samples.front().first > rateWindowSeconds) samples.pop_front();
        if (now - lastChecked > stopQuestionSeconds) {
            lastChecked = now;
            if (stopWhen && stopWhen()) throw StoppedEarly{};
        }
        if (now - lastTold > reportSeconds) {
            lastTold = now;
            const double span = now - samples.front().first;
            const double perSecond = span > 1.5 ? double(done - samples.front().second) / span : 0;
            if (onBytes) onBytes(DownloadDetail{done, total, perSecond});
        }
    };
    try {
        ModelTransfer::get(source, have, settings, handler, stop);
    } catch (const StoppedEarly&) {
    }
}

} // namespace pebblenook

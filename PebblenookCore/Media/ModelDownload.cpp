#include "PebblenookCore/Media/ModelDownload.hpp"

#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/Platform/FileDescriptor.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

[[noreturn]] void failIO(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, std::span<const char> bytes, const fs::path& file) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            failIO("cannot write " + file.string());
        }
        bytes = bytes.subspan(std::size_t(written));
    }
}

} // namespace

std::string ModelDownload::sha256(const fs::path& file) {
    const platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen()) failIO("cannot open " + file.string());
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::vector<unsigned char> buffer(digestReadBytes);
    for (;;) {
        const auto got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            failIO("cannot read " + file.string());
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(got));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    std::string text;
    text.reserve(length * 2);
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

TransferError ModelDownload::tooLong(std::int64_t expectedBytes) {
    return TransferError(TransferError::Kind::badServerResponse,
                         "bad server response (more than the " + std::to_string(expectedBytes) + " bytes expected)");
}

fs::path ModelDownload::fetch(const std::string& url, std::int64_t expectedBytes,
                              const std::function<void(std::int64_t)>& onBytes, const ModelTransfer::Settings& settings,
                              std::stop_token stop) {
    auto temp = platform::PrivateTempFolder::createFile(tempPrefix);
    std::int64_t written = 0;
    ModelTransfer::Handler handler;
    handler.onStatus = [](long status) {
        if (status < 200 || status > 299) {
            throw TransferError(TransferError::Kind::badServerResponse,
                                "bad server response (status " + std::to_string(status) + ")");
        }
    };
    handler.onData = [&](std::span<const char> bytes) {
        // An answer longer than the file is some other file, and the temporary folder may be memory.
        if (std::int64_t(bytes.size()) > expectedBytes - written) throw tooLong(expectedBytes);
        writeAll(temp.fd.get(), bytes, temp.path);
        written += std::int64_t(bytes.size());
        if (onBytes) onBytes(written);
    };
    try {
        ModelTransfer::get(url, 0, settings, handler, stop);
        if (::fsync(temp.fd.get()) != 0) failIO("cannot write " + temp.path.string());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp.path, ignored);
        throw;
    }
    return temp.path;
}

void ModelDownload::install(const fs::path& copy, const fs::path& destination) {
    // A rename replaces the old file in one step, so it stays until the new one is in place.
    std::error_code error;
    fs::rename(copy, destination, error);
    if (!error) return;
    std::error_code ignored;
    if (error != std::errc::cross_device_link) {
        fs::remove(copy, ignored);
        throw std::system_error(error, "cannot move " + copy.string() + " to " + destination.string());
    }
    const auto beside = destination.parent_path() / ("." + destination.filename().string() + ".installing");
    try {
        fs::copy_file(copy, beside, fs::copy_options::overwrite_existing);
        fs::rename(beside, destination);
    } catch (...) {
        fs::remove(beside, ignored);
        fs::remove(copy, ignored);
        throw;
    }
    fs::remove(copy, ignored);
}

} // namespace pebblenook

#include "PebblenookCore/Catalog/StagedPictures.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pebblenook {

namespace fs = std::filesystem;

StagedPictures::StagedPictures(const CatalogPaths& paths) : folder_(folder(paths)) {}

StagedPictures::~StagedPictures() { discard(); }

StagedPictures::StagedPictures(StagedPictures&& other) noexcept
    : folder_(std::move(other.folder_)), pictures_(std::exchange(other.pictures_, {})) {}

StagedPictures& StagedPictures::operator=(StagedPictures&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        pictures_ = std::exchange(other.pictures_, {});
    }
    return *this;
}

fs::path StagedPictures::folder(const CatalogPaths& paths) {
    return paths.thumbs() / ".staged" / std::to_string(::getpid());
}

void StagedPictures::removeLeftovers(const CatalogPaths& paths) noexcept {
    // Each process stages in a folder named by its id; the folders of processes that
    // ended go, those of running ones (a second catalogue open in one) stay.
    std::error_code error;
    for (fs::directory_iterator it(paths.thumbs() / ".staged", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        char* rest = nullptr;
        const long pid = std::strtol(name.c_str(), &rest, 10);
        const bool ended = pid <= 0 || *rest != '\0' || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        std::error_code ignored;
        if (ended) fs::remove_all(it->path(), ignored);
    }
}

void StagedPictures::write(const fs::path& destination, const Writer& writer) {
    // Unique within the process, whose own folder this is.
    static std::atomic<std::uint64_t> next{0};
    std::error_code ignored;
    fs::create_directories(folder_, ignored);  // a failure shows in the write
    auto staged = folder_ / (std::to_string(next.fetch_add(1)) + ".jpg");
    try {
        writer(staged);
    } catch (...) {
        fs::remove(staged, ignored);
        throw;
    }
    pictures_.emplace_back(std::move(staged), destination);
}

StagedPictures::Placed StagedPictures::place() {
    Placed placed;
    placed.destinations.reserve(pictures_.size());
    for (auto& [staged, destination] : pictures_) {
        std::error_code error;
        fs::create_directories(destination.parent_path(), error);
        fs::rename(staged, destination, error);
        if (!error) {
            placed.destinations.push_back(destination);
            staged.clear();
            continue;
        }
        ++placed.failed;
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(staged, ignored))) ++placed.lost;
    }
    discard();
    return placed;
}

void StagedPictures::discard() noexcept {
    for (const auto& [staged, destination] : pictures_) {
        std::error_code ignored;
        if (!staged.empty()) fs::remove(staged, ignored);
    }
    pictures_.clear();
}

} // namespace pebblenook

#include "PebblenookCore/Catalog/StagedPictures.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view noteSuffix = ".missing";
// Stands for the faces folder where a staged name tells a drive's folder.
constexpr std::string_view facesFolder = "faces";

// Told apart from an earlier process that had the same id: a process restarted in a
// namespace of its own often gets its old id again.
const std::string& processToken() {
    static const std::string token = [] {
        std::random_device random;
        const std::uint64_t value = (std::uint64_t(random()) << 32) | random();
        return std::to_string(value);
    }();
    return token;
}

// Unique within the process, whose own folder this is.
std::string nextNumber() {
    static std::atomic<std::uint64_t> next{0};
    return std::to_string(next.fetch_add(1));
}

bool digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A folder "<pid>-<token>" (or an older "<pid>") of a process that is no longer running.
bool ended(const std::string& name) {
    const auto dash = name.find('-');
    const std::string pidText = name.substr(0, dash);
    if (!digits(pidText)) return true;
    const long pid = std::strtol(pidText.c_str(), nullptr, 10);
    if (pid <= 0) return true;
    if (pid == long(::getpid())) return dash == std::string::npos || name.substr(dash + 1) != processToken();
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

StagedPictures::StagedPictures(const CatalogPaths& paths)
    : thumbs_(paths.thumbs()), faces_(paths.faces()), folder_(folder(paths)) {}

StagedPictures::~StagedPictures() { discard(); }

StagedPictures::StagedPictures(StagedPictures&& other) noexcept
    : thumbs_(std::move(other.thumbs_)), faces_(std::move(other.faces_)), folder_(std::move(other.folder_)),
      pictures_(std::exchange(other.pictures_, {})) {}

StagedPictures& StagedPictures::operator=(StagedPictures&& other) noexcept {
    if (this != &other) {
        discard();
        thumbs_ = std::move(other.thumbs_);
        faces_ = std::move(other.faces_);
        folder_ = std::move(other.folder_);
        pictures_ = std::exchange(other.pictures_, {});
    }
    return *this;
}

fs::path StagedPictures::folder(const CatalogPaths& paths) {
    return paths.thumbs() / ".staged" / (std::to_string(::getpid()) + "-" + processToken());
}

fs::path StagedPictures::stagedName(const fs::path& destination, const std::string& tag) const {
    // "<n>-<drive folder>-<picture name>" for a picture of a drive's folder, and
    // "<n>-faces-<picture name>" for a face crop; a name that tells no destination is
    // never put in place after a process end.
    const auto folder = destination.parent_path();
    auto place = folder.filename().string();
    if (folder == faces_) {
        place = facesFolder;
    } else if (folder.parent_path() != thumbs_ || !digits(place)) {
        return folder_ / (nextNumber() + ".jpg");
    }
    return folder_ / (nextNumber() + "-" + place + "-" + destination.filename().string() + tag);
}

void StagedPictures::write(const fs::path& destination, const Writer& writer) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);  // a failure shows in the write
    auto staged = stagedName(destination, "");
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
        if (placed.failed++ == 0) placed.error = error.message();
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

void StagedPictures::noteUnplaced(const CatalogPaths& paths, const fs::path& destination) noexcept {
    try {
        const StagedPictures notes(paths);
        std::error_code ignored;
        fs::create_directories(notes.folder_, ignored);
        std::ofstream(notes.stagedName(destination, std::string(noteSuffix)));
    } catch (...) {
        // The row says the picture is there until it is made again.
    }
}

std::vector<StagedPictures::Leftover> StagedPictures::leftovers(const CatalogPaths& paths) {
    std::vector<Leftover> found;
    std::error_code error;
    for (fs::directory_iterator it(paths.thumbs() / ".staged", error), end; !error && it != end; it.increment(error)) {
        if (!ended(it->path().filename().string())) continue;
        std::error_code inner;
        for (fs::directory_iterator picture(it->path(), inner); !inner && picture != end; picture.increment(inner)) {
            std::error_code kind;
            if (!picture->is_regular_file(kind)) continue;
            // "<n>-<drive folder or faces>-<picture name>", a note with its suffix after it.
            std::string name = picture->path().filename().string();
            const bool note = name.ends_with(noteSuffix);
            if (note) name.resize(name.size() - noteSuffix.size());
            const auto first = name.find('-');
            const auto second = first == std::string::npos ? first : name.find('-', first + 1);
            if (second == std::string::npos || !digits(std::string_view(name).substr(0, first))) continue;
            const auto place = name.substr(first + 1, second - first - 1);
            const auto picturedName = name.substr(second + 1);
            if ((!digits(place) && place != facesFolder) || picturedName.find_first_not_of('.') == std::string::npos) {
                continue;
            }
            found.push_back({picture->path(),
                             (place == facesFolder ? paths.faces() : paths.thumbs() / place) / picturedName, note});
        }
    }
    return found;
}

StagedPictures::Settled StagedPictures::settle(const Leftover& leftover) noexcept {
    if (leftover.note) return Settled::refused;
    std::error_code error;
    fs::create_directories(leftover.destination.parent_path(), error);
    fs::rename(leftover.staged, leftover.destination, error);
    if (!error) return Settled::placed;
    std::error_code ignored;
    // Another process starting at the same time settled it.
    return fs::exists(fs::symlink_status(leftover.staged, ignored)) ? Settled::refused : Settled::gone;
}

void StagedPictures::removeLeftovers(const CatalogPaths& paths) noexcept {
    // Each process stages in a folder of its own; the folders of processes that ended
    // go, those of running ones (a second catalogue open in one) stay.
    std::error_code error;
    for (fs::directory_iterator it(paths.thumbs() / ".staged", error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (ended(it->path().filename().string())) fs::remove_all(it->path(), ignored);
    }
}

} // namespace pebblenook

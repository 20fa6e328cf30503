#include "PebblenookCore/Platform/DirectoryReader.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pebblenook::platform {

namespace {

using DirectoryType = DirectoryReader::Type;

// getdents64's record; the kernel header does not export it to user space.
struct LinuxDirent64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

double seconds(const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Without openat2: one component at a time from the root, none of them followed
// when it is a link, and none that could climb out of the root.
int openByComponents(int rootFd, std::string_view relative) {
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    if (relative.empty()) return ::openat(rootFd, ".", folderFlags);
    int at = rootFd;
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string part(relative.substr(start, last ? std::string_view::npos : slash - start));
        int next = -1;
        if (part.empty() || part == "." || part == "..") {
            errno = EINVAL;
        } else {
            next = ::openat(at, part.c_str(), last ? folderFlags : O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        }
        const int error = errno;
        if (at != rootFd) ::close(at);
        if (next < 0 || last) {
            errno = error;
            return next;
        }
        at = next;
        start = slash + 1;
    }
}

DirectoryType typeFromListing(unsigned char type) {
    switch (type) {
    case DT_DIR: return DirectoryType::directory;
    case DT_REG: return DirectoryType::regular;
    case DT_LNK: return DirectoryType::symlink;
    case DT_UNKNOWN: return DirectoryType::unknown;
    default: return DirectoryType::other;
    }
}

} // namespace

DirectoryReader::DirectoryReader(const std::filesystem::path& root) {
    rootFd_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        throw std::filesystem::filesystem_error("cannot open folder", root, std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    if (::fstat(rootFd_, &info) == 0) rootDevice_ = info.st_dev;
    struct statx facts {};
    if (::statx(rootFd_, "", AT_EMPTY_PATH, STATX_MNT_ID, &facts) == 0 && (facts.stx_mask & STATX_MNT_ID)) {
        rootMount_ = facts.stx_mnt_id;
    }
}

DirectoryReader::~DirectoryReader() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

int DirectoryReader::openBeneath(int rootFd, const char* relative) const {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, rootFd, relative, &how, sizeof how));
}

int DirectoryReader::readFacts(int folderFd, const char* name, struct statx& facts) const {
    return ::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &facts);
}

std::error_code DirectoryReader::probeRoot(const std::filesystem::path& rootPath) const {
    struct stat byPath {};
    if (::stat(rootPath.c_str(), &byPath) != 0) return {errno, std::generic_category()};
    if (byPath.st_dev != rootDevice_) return std::make_error_code(std::errc::no_such_device);
    // A pulled disk fails its reads (EIO, ENODEV, ENXIO) though its mount point still stands.
    const Descriptor root(openFolder(""));
    if (root.get() < 0) return {errno, std::generic_category()};
    alignas(LinuxDirent64) char buffer[4096];
    if (::syscall(SYS_getdents64, root.get(), buffer, sizeof buffer) < 0) return {errno, std::generic_category()};
    return {};
}

int DirectoryReader::openFolder(std::string_view relative) const {
    if (useOpenat2_.load(std::memory_order_relaxed)) {
        const std::string path = relative.empty() ? std::string(".") : std::string(relative);
        const int fd = openBeneath(rootFd_, path.c_str());
        // Old kernels lack openat2 (ENOSYS); container filters turn it down with EPERM.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
        if (errno == ENOSYS) useOpenat2_.store(false, std::memory_order_relaxed);
    }
    return openByComponents(rootFd_, relative);
}

std::vector<DirectoryReader::Entry> DirectoryReader::list(std::string_view relative, std::error_code& error) const {
    error.clear();
    const Descriptor folder(openFolder(relative));
    if (folder.get() < 0) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    std::vector<Entry> entries;
    alignas(LinuxDirent64) char buffer[64 * 1024];
    for (;;) {
        const long bytes = ::syscall(SYS_getdents64, folder.get(), buffer, sizeof buffer);
        if (bytes < 0) {
            error = std::error_code(errno, std::generic_category());
            return {};
        }
        if (bytes == 0) break;
        for (long offset = 0; offset < bytes;) {
            const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            offset += record->reclen;
            const std::string_view name(record->name);
            if (name.empty() || name.front() == '.') continue;

            Entry entry;
            entry.name = std::string(name);
            struct statx facts {};
            const bool factsRead = readFacts(folder.get(), record->name, facts) == 0;
            // Gone since the listing: no child at all, rather than one that cannot be looked at.
            if (!factsRead && errno == ENOENT) continue;
            if (factsRead) {
                entry.factsRead = true;
                const auto mode = facts.stx_mode & S_IFMT;
                entry.type = mode == S_IFDIR   ? Type::directory
                             : mode == S_IFREG ? Type::regular
                             : mode == S_IFLNK ? Type::symlink
                                               : Type::other;
                if (entry.type == Type::regular && (facts.stx_mask & STATX_SIZE)) entry.size = std::int64_t(facts.stx_size);
                if (facts.stx_mask & STATX_MTIME) entry.modified = seconds(facts.stx_mtime);
                if (facts.stx_mask & STATX_BTIME) entry.created = seconds(facts.stx_btime);
                entry.device = makedev(facts.stx_dev_major, facts.stx_dev_minor);
            } else {
                entry.type = typeFromListing(record->type);
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace pebblenook::platform

#include "PebblenookCore/Drives/ShareMount.hpp"

#include "PebblenookCore/Drives/ShareAddress.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <cctype>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

// Old-style fstab lines name sshfs in the source: "sshfs#me@host:/data" of type "fuse".
std::optional<std::string> addressOf(const platform::FileSystemTable::Entry& entry) {
    std::string type = entry.fileSystemType;
    std::string_view source = entry.source;
    if (type == "fuse" && source.starts_with("sshfs#")) {
        type = "fuse.sshfs";
        source.remove_prefix(6);
    }
    const auto address = ShareAddress::fromMountSource(type, source);
    return address ? ShareAddress::stripUser(*address) : std::nullopt;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        const char byte = char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        if (byte == '\0') return std::nullopt;
        out.push_back(byte);
        i += 2;
    }
    return out;
}

struct SftpAddress {
    std::string host;  // IPv6 addresses keep their brackets, as sshfs wants them
    std::optional<std::string> port;
    std::string path;  // relative to the home folder when it does not start with a slash
};

std::optional<SftpAddress> sftpAddress(std::string_view url) {
    constexpr std::string_view scheme = "sftp://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    const auto slash = url.find('/');
    const auto authority = url.substr(0, slash);
    SftpAddress address;
    auto hostEnd = authority.size();
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos) return std::nullopt;
        ++hostEnd;
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        hostEnd = colon;
    }
    // A link-local zone comes as "%25" and goes to ssh as the "%" it stands for.
    const auto host = percentDecoded(authority.substr(0, hostEnd));
    if (!host) return std::nullopt;
    address.host = *host;
    if (hostEnd < authority.size()) {
        if (authority[hostEnd] != ':') return std::nullopt;
        address.port = std::string(authority.substr(hostEnd + 1));
        if (address.port->empty() || address.port->size() > 5) return std::nullopt;
        for (const char c : *address.port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
    }
    // The host reaches ssh as an argument: a leading dash would read as an option.
    if (address.host.empty() || address.host.front() == '-') return std::nullopt;
    for (const char c : address.host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("-._[]:%").find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    const auto path = percentDecoded(slash == std::string_view::npos ? std::string_view("/") : url.substr(slash));
    if (!path) return std::nullopt;
    address.path = *path;
    if (address.path == "/~") address.path.clear();
    else if (address.path.starts_with("/~/")) address.path.erase(0, 3);
    return address;
}

// The share's own name: the last folder of its path, else its host.
std::string folderName(const SftpAddress& address) {
    auto path = fs::path(address.path).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    auto name = path.filename().string();
    if (name.empty() || name == "." || name == "..") name = address.host;
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    if (name.empty()) name = "share";
    return name;
}

// A free place to mount at: the share's own name, numbered when that is taken.
fs::path freeFolder(const fs::path& sharesFolder, const SftpAddress& address) {
    const std::string name = folderName(address);
    const auto mounts = platform::MountTable::read();
    for (int n = 1;; ++n) {
        const auto folder = sharesFolder / (n == 1 ? name : name + " " + std::to_string(n));
        std::error_code error;
        if (!fs::exists(folder, error)) return folder;
        if (fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error && !mounts.entryAt(folder)) {
            return folder;
        }
    }
}

} // namespace

std::optional<ShareMount> ShareMount::plan(std::string_view remoteURL,
                                           const std::vector<platform::FileSystemTable::Entry>& fstab,
                                           const fs::path& sharesFolder) {
    const auto wanted = ShareAddress::stripUser(remoteURL);
    if (!wanted) return std::nullopt;
    for (const auto& entry : fstab) {
        if (!entry.mountPoint.is_absolute()) continue;
        if (addressOf(entry) == wanted) return ShareMount{"mount", {entry.mountPoint.string()}, std::nullopt};
    }
    const auto address = sftpAddress(*wanted);
    if (!address || sharesFolder.empty()) return std::nullopt;
    ShareMount mount;
    mount.program = "sshfs";
    if (address->port) mount.arguments = {"-p", *address->port};
    mount.folder = freeFolder(sharesFolder, *address);
    mount.arguments.push_back(address->host + ":" + address->path);
    mount.arguments.push_back(mount.folder->string());
    return mount;
}

std::optional<fs::path> ShareMount::usualFolder(std::string_view remoteURL,
                                                const std::vector<platform::FileSystemTable::Entry>& fstab,
                                                const fs::path& sharesFolder) {
    // Without a shares folder the plan never looks for a free one.
    if (const auto listed = plan(remoteURL, fstab, {})) return fs::path(listed->arguments.front());
    const auto wanted = ShareAddress::stripUser(remoteURL);
    const auto address = wanted ? sftpAddress(*wanted) : std::nullopt;
    if (!address || sharesFolder.empty()) return std::nullopt;
    return sharesFolder / folderName(*address);
}

} // namespace pebblenook

#include "PebblenookCore/Drives/VolumeInfo.hpp"

#include "PebblenookCore/Catalog/HashCombine.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Drives/ShareAddress.hpp"
#include "PebblenookCore/Drives/VolumeList.hpp"
#include "PebblenookCore/Platform/BlockDevices.hpp"
#include "PebblenookCore/Platform/FileSystemIdentity.hpp"
#include "PebblenookCore/Platform/FileSystemSpace.hpp"
#include "PebblenookCore/Platform/NetworkFileSystem.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace pebblenook {

namespace {

using platform::MountTable;

// The names users know formats by; the kernel's own names vary with the driver
// (ntfs3, fuseblk, smb3), and the text must stay the same from mount to mount.
std::string formatDescription(std::string_view type) {
    static const std::map<std::string_view, std::string_view> names = {
        {"vfat", "FAT"},         {"msdos", "FAT"},   {"exfat", "exFAT"},       {"ntfs", "NTFS"},
        {"ntfs3", "NTFS"},       {"hfsplus", "HFS+"}, {"hfs", "HFS"},           {"apfs", "APFS"},
        {"btrfs", "Btrfs"},      {"xfs", "XFS"},     {"iso9660", "ISO 9660"},   {"udf", "UDF"},
        {"f2fs", "F2FS"},        {"zfs", "ZFS"},     {"cifs", "SMB"},          {"smb3", "SMB"},
        {"nfs", "NFS"},     {"nfs4", "NFS"},          {"fuse.sshfs", "SSHFS"},
    };
    const auto found = names.find(type);
    return std::string(found != names.end() ? found->second : type);
}

std::filesystem::path standardised(const std::filesystem::path& url) {
    auto text = url.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string lastComponent(const std::filesystem::path& url) {
    const auto path = standardised(url);
    const auto name = path.filename().string();
    return validUTF8(name.empty() ? path.string() : name);
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& url) {
    std::error_code error;
    auto path = std::filesystem::canonical(url, error);
    if (error) return std::nullopt;
    return path;
}

std::string lowercased(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<VolumeInfo> VolumeInfo::probe(const std::filesystem::path& url) {
    return probe(url, MountTable::read());
}

std::optional<VolumeInfo> VolumeInfo::probe(const std::filesystem::path& url, const MountTable& table) {
    const auto path = resolved(url);
    if (!path) return std::nullopt;
    const auto entry = table.entryContaining(*path);
    if (!entry || VolumeList::isPseudoFileSystem(entry->fileSystemType)) return std::nullopt;

    VolumeInfo volume;
    volume.url = url;
    struct stat facts {};
    if (::stat(path->c_str(), &facts) == 0) volume.device = facts.st_dev;
    const auto space = platform::FileSystemSpace::of(*path);
    if (space) {
        volume.totalBytes = space->totalBytes;
        volume.availableBytes = space->availableBytes;
    }
    // The startup volume is the file system mounted at "/".
    volume.isRoot = entry->mountPoint.lexically_normal() == "/";
    volume.fsRoot = entry->folderOf(*path);

    std::optional<std::string> label;
    std::string type = entry->fileSystemType;
    bool isImage = false;
    volume.isNetwork = platform::isNetworkFileSystem(type);
    if (volume.isNetwork) {
        if (auto address = ShareAddress::fromMountSource(type, entry->source)) {
            volume.remoteURL = ShareAddress::stripUser(*address);
        }
    } else if (const auto identity = platform::FileSystemIdentity::forMount(*entry)) {
        volume.uuid = identity->uuid;
        label = identity->label;
        if (identity->type) type = *identity->type;
        isImage = identity->isLoop;
        const auto disk = platform::BlockDevices().diskBehind(*entry, table);
        volume.isRemovable = disk && disk->removable.value_or(false);
        // Disks on USB or in a card reader, removable media and image files all count as external.
        volume.isInternal = disk && !isImage && disk->isBuiltIn();
    }
    // Other local file systems (tmpfs, overlay, fuse) hold no disk facts: not internal, not removable.

    volume.name = label && !label->empty() ? validUTF8(*label) : lastComponent(url);
    volume.filesystem = formatDescription(type);
    if (!volume.uuid && volume.remoteURL) volume.uuid = "net:" + lowercased(*volume.remoteURL);
    volume.fsId = volume.uuid;
    volume.isTimeMachine = looksLikeTimeMachine(url, volume.name);
    // An installer image on Linux: an image file mounted read-only through a loop
    // device (a downloaded ISO, say). A written installer stick is a disk like any other.
    volume.isInstallerImage = !volume.isNetwork && entry->isReadOnly() && isImage;
    return volume;
}

std::optional<VolumeInfo> VolumeInfo::forFolder(const std::filesystem::path& folder) {
    const auto url = standardised(folder);
    auto volume = probe(url);
    if (!volume) return std::nullopt;
    if (isVolumeRoot(url)) return volume;
    volume->name = lastComponent(url);
    volume->uuid.reset();
    volume->isInternal = false;
    volume->isRoot = false;
    volume->isNetwork = false;
    volume->remoteURL.reset();
    volume->isTimeMachine = false;
    return volume;
}

bool VolumeInfo::isVolumeRoot(const std::filesystem::path& url) {
    const auto path = resolved(url);
    if (!path) return false;
    const auto entry = MountTable::read().entryContaining(*path);
    return entry && standardised(entry->mountPoint) == standardised(*path) && entry->mountsWholeFileSystem();
}

bool VolumeInfo::looksLikeTimeMachine(const std::filesystem::path& url, std::string_view name) {
    // Backup disks written by the other desktop system carry these markers. Linux
    // backup tools (Timeshift, Back In Time, rsync scripts) keep their copies next
    // to user data on ordinary disks, so such disks are catalogued like any other.
    if (url.string().find("/.timemachine/") != std::string::npos) return true;
    if (name.starts_with("Backups of ")) return true;
    std::error_code error;
    std::filesystem::directory_iterator it(url, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto entry = it->path().filename().string();
        if (entry == "Backups.backupdb" || entry == ".com.apple.TMCheckpoint") return true;
        if (!entry.empty() && std::isdigit(static_cast<unsigned char>(entry.front()))) {
            for (const std::string_view suffix : {".backup", ".previous", ".inprogress", ".interrupted"}) {
                if (entry.ends_with(suffix)) return true;
            }
        }
    }
    return false;
}

bool VolumeInfo::isDiskImage(const std::filesystem::path& url) {
    const auto path = resolved(url);
    if (!path) return false;
    const auto entry = MountTable::read().entryContaining(*path);
    if (!entry) return false;
    const auto identity = platform::FileSystemIdentity::forMount(*entry);
    return identity && identity->isLoop;
}

std::optional<std::string> VolumeInfo::stripUser(std::string_view url) { return ShareAddress::stripUser(url); }

std::vector<std::filesystem::path> VolumeInfo::mountedURLs() {
    std::vector<std::filesystem::path> urls;
    for (const auto& entry : VolumeList::listed(MountTable::read())) urls.push_back(entry.mountPoint);
    return urls;
}

std::vector<VolumeInfo> VolumeInfo::mounted() { return mounted(MountTable::read()); }

std::vector<VolumeInfo> VolumeInfo::mounted(const MountTable& table) {
    std::vector<VolumeInfo> volumes;
    for (const auto& entry : VolumeList::listed(table)) {
        if (auto volume = probe(entry.mountPoint, table)) volumes.push_back(std::move(*volume));
    }
    return volumes;
}

} // namespace pebblenook

std::size_t std::hash<pebblenook::VolumeInfo>::operator()(const pebblenook::VolumeInfo& v) const noexcept {
    return pebblenook::HashCombine()
        .add(v.url.string()).add(v.name).add(v.uuid).add(v.filesystem).add(v.totalBytes).add(v.availableBytes)
        .add(v.isInternal).add(v.isRemovable).add(v.isRoot).add(v.isNetwork).add(v.remoteURL).add(v.isTimeMachine)
        .add(v.isInstallerImage).add(v.device).add(v.fsId).add(v.fsRoot)
        .value();
}

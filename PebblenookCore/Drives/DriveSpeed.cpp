#include "PebblenookCore/Drives/DriveSpeed.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/NetworkFileSystem.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pebblenook {

namespace {

constexpr std::array<std::string_view, 4> rawValues{"solidState", "spinning", "network", "unknown"};

// Created on first use, never cleared; held only for a lookup or a store.
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, DriveSpeed::Kind>& knownKinds() {
    static std::unordered_map<std::string, DriveSpeed::Kind> known;
    return known;
}

std::optional<bool> storedSolidState(Catalog& catalog, std::int64_t driveId) {
    try {
        return catalog.pool().read([&](Connection& db) {
            return db.fetchScalar<bool>("SELECT solid_state FROM drives WHERE id = ?", {driveId});
        });
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable fact counts as none
    }
}

DriveSpeed::Kind askTheSystem(const std::string& mountPath, const DiskInfo::Sources& sources) {
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(mountPath, error);
    if (error) path = mountPath;
    const auto mount = platform::MountTable::read(sources.mountTable).entryContaining(path);
    if (mount && platform::isNetworkFileSystem(mount->fileSystemType)) return DriveSpeed::Kind::network;
    const auto info = DiskInfo::read(mountPath, sources);
    if (!info || !info->solidState) return DriveSpeed::Kind::unknown;
    return *info->solidState ? DriveSpeed::Kind::solidState : DriveSpeed::Kind::spinning;
}

} // namespace

std::string_view DriveSpeed::rawValue(Kind kind) { return rawValues[std::size_t(kind)]; }

std::optional<DriveSpeed::Kind> DriveSpeed::kindFromRawValue(std::string_view text) {
    const auto found = std::find(rawValues.begin(), rawValues.end(), text);
    if (found == rawValues.end()) return std::nullopt;
    return Kind(found - rawValues.begin());
}

std::string DriveSpeed::cacheKey(std::int64_t driveId, std::string_view mountPath) {
    return std::to_string(driveId) + "|" + std::string(mountPath);
}

std::optional<DriveSpeed::Kind> DriveSpeed::known(const std::string& key) {
    std::lock_guard guard(lock());
    const auto found = knownKinds().find(key);
    if (found == knownKinds().end()) return std::nullopt;
    return found->second;
}

DriveSpeed::Kind DriveSpeed::kind(const Drive& drive, Catalog& catalog) { return kind(drive, catalog, {}); }

DriveSpeed::Kind DriveSpeed::kind(const Drive& drive, Catalog& catalog, const DiskInfo::Sources& sources) {
    if (drive.remoteURL) return Kind::network;
    if (!drive.mountPath) return Kind::unknown;
    const auto key = cacheKey(drive.id, *drive.mountPath);
    if (const auto cached = known(key)) return *cached;

    // Neither the database nor the disk is asked under the lock: two callers that
    // miss at once both classify, by the same rules.
    Kind result;
    if (const auto solidState = storedSolidState(catalog, drive.id)) {
        result = *solidState ? Kind::solidState : Kind::spinning;
    } else {
        result = askTheSystem(*drive.mountPath, sources);
    }
    std::lock_guard guard(lock());
    knownKinds()[key] = result;
    return result;
}

std::int64_t DriveSpeed::taskWidth(Kind kind, unsigned activeProcessors) {
    if (kind != Kind::solidState) return 4;
    return std::clamp<std::int64_t>(activeProcessors, 4, 8);
}

std::int64_t DriveSpeed::thumbnailConcurrency(const Drive& drive, Catalog& catalog) {
    if (const auto width = platform::positiveIntegerFromEnvironment(concurrencyVariable)) return *width;
    return taskWidth(kind(drive, catalog), std::thread::hardware_concurrency());
}

} // namespace pebblenook

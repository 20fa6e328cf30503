#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

namespace pebblenook {

namespace {

struct Identity {
    std::vector<std::string> names;
    std::string fingerprint;
    std::string topLevelJSON;
};

Identity identityOf(const VolumeInfo& volume) {
    Identity identity;
    identity.names = Fingerprint::topLevel(volume.url);
    identity.fingerprint = Fingerprint::make(volume.filesystem, volume.totalBytes, identity.names);
    identity.topLevelJSON = nlohmann::json(identity.names).dump();
    return identity;
}

DatabaseValue optionalText(const std::optional<std::string>& text) {
    return text ? DatabaseValue(*text) : DatabaseValue();
}

// A block-by-block copy carries its original's identifier: when another drive holds it, this
// drive keeps what it has, and the identifier stays with the drive that had it first.
std::optional<std::string> identifierToStore(Connection& db, const std::optional<std::string>& uuid,
                                             std::optional<std::int64_t> driveId) {
    if (!uuid) return std::nullopt;
    const auto holder = db.fetchScalar<std::int64_t>("SELECT id FROM drives WHERE uuid = ?", {*uuid});
    if (holder && holder != driveId) return std::nullopt;
    return uuid;
}

// A drive attached at another path right now is that other volume.
bool attachedElsewhere(const Drive& drive, const VolumeInfo& volume) {
    return drive.isMounted && drive.mountPath != volume.url.string();
}

// "fp:" and the volume's fingerprint as probed now.
std::string fingerprintKey(const VolumeInfo& volume) {
    return "fp:" + Fingerprint::make(volume.filesystem, volume.totalBytes, Fingerprint::topLevel(volume.url));
}

std::vector<std::string> splitLines(std::string_view value) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find('\n', start);
        if (end == std::string_view::npos) end = value.size();
        if (end > start) keys.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

std::string joinLines(const std::vector<std::string>& keys) {
    std::string value;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) value += '\n';
        value += keys[i];
    }
    return value;
}

} // namespace

DriveMatch Catalog::match(const VolumeInfo& volume) {
    auto drives = this->drives();
    const bool copyOfAttached = volume.uuid && std::any_of(drives.begin(), drives.end(), [&](const Drive& drive) {
        return drive.uuid == volume.uuid && attachedElsewhere(drive, volume);
    });
    std::erase_if(drives, [&](const Drive& drive) {
        // Folders never match a volume; a drive attached at another path right now is that
        // other volume, whatever this one shares with it (a block-by-block copy carries even
        // its identifier).
        return drive.isFolder() || attachedElsewhere(drive, volume);
    });

    if (volume.uuid) {
        for (const auto& drive : drives) {
            if (drive.uuid == volume.uuid) return {DriveMatch::Known{drive}};
        }
    }

    // A volume that reports an identifier is only asked about for a drive that does not hold it,
    // unless a drive plugged in now holds it: the volume is then a block copy of that drive,
    // whose identifier tells nothing, and copies are stored without one and told apart by names.
    const auto attachableByNames = [&](const Drive& drive) { return !volume.uuid || (copyOfAttached && !drive.uuid); };

    // The root is listed only once a drive of the same format and size is found.
    std::optional<std::vector<std::string>> names;
    const Drive* best = nullptr;
    double bestSimilarity = -1;
    bool bestAttachable = false;
    for (const auto& drive : drives) {
        if (drive.filesystem != volume.filesystem) continue;
        // Compared as unsigned magnitudes so that extreme sizes cannot overflow.
        const auto difference = drive.totalBytes > volume.totalBytes
                                    ? std::uint64_t(drive.totalBytes) - std::uint64_t(volume.totalBytes)
                                    : std::uint64_t(volume.totalBytes) - std::uint64_t(drive.totalBytes);
        if (difference > std::uint64_t(DriveMatch::sizeTolerance)) continue;
        if (!names) names = Fingerprint::topLevel(volume.url);
        const double similarity = Fingerprint::similarity(drive.topLevel, *names);
        const bool attachable = attachableByNames(drive);
        // Ties keep the drive that comes first by name, unless only a later one may be attached.
        if (similarity > bestSimilarity || (similarity == bestSimilarity && !bestAttachable && attachable)) {
            best = &drive;
            bestSimilarity = similarity;
            bestAttachable = attachable;
        }
    }
    if (!best) return {};
    if (bestSimilarity >= DriveMatch::knownThreshold && bestAttachable) return {DriveMatch::Known{*best}};
    if (bestSimilarity >= DriveMatch::ambiguousThreshold) return {DriveMatch::Ambiguous{*best, bestSimilarity}};
    return {};
}

Drive Catalog::addDrive(const VolumeInfo& volume, std::string_view name, std::string_view color,
                        const std::optional<std::string>& folderPath) {
    const auto identity = identityOf(volume);
    const double now = secondsSince1970(currentDate());
    const auto id = pool_->write([&](Connection& db) {
        const auto uuid = identifierToStore(db, volume.uuid, std::nullopt);
        db.execute("INSERT INTO drives(uuid, fingerprint, top_level, name, color, filesystem, total_bytes, used_bytes,\n"
                   "                   first_seen, last_seen, mount_path, is_mounted, remote_url, folder_path)\n"
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
                   {optionalText(uuid), identity.fingerprint, identity.topLevelJSON, name, color,
                    volume.filesystem, volume.totalBytes, volume.usedBytes(), now, now, volume.url.string(),
                    optionalText(volume.remoteURL), optionalText(folderPath)});
        return db.lastInsertRowId();
    });
    auto drive = this->drive(id);
    if (!drive) {
        throw DatabaseError(SQLITE_NOTFOUND, SQLITE_NOTFOUND,
                            "drive " + std::to_string(id) + " was removed right after it was added");
    }
    return std::move(*drive);
}

void Catalog::markMounted(std::int64_t driveId, const VolumeInfo& volume) {
    const auto identity = identityOf(volume);
    const double now = secondsSince1970(currentDate());
    pool_->write([&](Connection& db) {
        const auto uuid = identifierToStore(db, volume.uuid, driveId);
        db.execute("UPDATE drives SET uuid = coalesce(?, uuid), fingerprint = ?, top_level = ?, filesystem = ?,\n"
                   "    total_bytes = ?, used_bytes = ?, last_seen = ?, mount_path = ?, is_mounted = 1,\n"
                   "    remote_url = coalesce(?, remote_url)\n"
                   "WHERE id = ?",
                   {optionalText(uuid), identity.fingerprint, identity.topLevelJSON, volume.filesystem,
                    volume.totalBytes, volume.usedBytes(), now, volume.url.string(), optionalText(volume.remoteURL),
                    driveId});
    });
}

void Catalog::markUnmounted(std::int64_t driveId) {
    const double now = secondsSince1970(currentDate());
    // A drive that was present until now was seen now; one marked away already keeps its time.
    pool_->write([&](Connection& db) {
        db.execute("UPDATE drives SET last_seen = CASE WHEN is_mounted = 1 THEN ? ELSE last_seen END,\n"
                   "    is_mounted = 0, mount_path = NULL WHERE id = ?",
                   {now, driveId});
    });
}

void Catalog::markAllUnmounted() {
    // Start-up: what is marked mounted was last seen when the last run ended, not now.
    pool_->write([](Connection& db) { db.execute("UPDATE drives SET is_mounted = 0, mount_path = NULL"); });
}

void Catalog::markMountedSeen() {
    const double now = secondsSince1970(currentDate());
    pool_->write([&](Connection& db) { db.execute("UPDATE drives SET last_seen = ? WHERE is_mounted = 1", {now}); });
}

std::optional<Drive> Catalog::driveForMountPath(std::string_view mountPath) {
    return pool_->read([&](Connection& db) {
        return db.fetchOne<Drive>("SELECT * FROM drives WHERE is_mounted = 1 AND mount_path = ?", {mountPath},
                                  [](const Row& row) { return Drive(row); });
    });
}

void Catalog::markMountPath(std::int64_t driveId, std::string_view mountPath) {
    pool_->write([&](Connection& db) {
        db.execute("UPDATE drives SET mount_path = ? WHERE id = ? AND is_mounted = 1", {mountPath, driveId});
    });
}

std::optional<Drive> Catalog::driveHolding(const std::string& uuid) {
    return pool_->read([&](Connection& db) {
        return db.fetchOne<Drive>("SELECT * FROM drives WHERE uuid = ?", {uuid}, [](const Row& row) { return Drive(row); });
    });
}

std::string Catalog::ignoreKey(const VolumeInfo& volume, std::optional<std::int64_t> driveId) {
    if (!volume.uuid) return fingerprintKey(volume);
    // A block copy carries its original's identifier: ignoring the copy by it would ignore the original.
    try {
        const auto holder = driveHolding(*volume.uuid);
        if (holder && holder->id != driveId) return fingerprintKey(volume);
    } catch (const std::exception&) {
    }
    return *volume.uuid;
}

bool Catalog::isIgnored(const VolumeInfo& volume) {
    std::vector<std::string> keys;
    std::optional<Drive> holder;
    try {
        keys = splitLines(setting(ignoredVolumesKey).value_or(""));
        if (volume.uuid) holder = driveHolding(*volume.uuid);
    } catch (const std::exception&) {
        return false;  // an unreadable list counts as empty
    }
    const auto listed = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (!volume.uuid) return listed(fingerprintKey(volume));
    if (!holder) return listed(*volume.uuid);
    // Beside the drive that holds its identifier, the volume is a copy, ignored by its own names;
    // anywhere else it is taken for that drive, which is catalogued and so never ignored.
    if (attachedElsewhere(*holder, volume)) {
        return listed(fingerprintKey(volume));
    }
    return false;
}

void Catalog::setIgnored(std::string_view key, bool ignored) {
    if (key.empty() || key.find('\n') != std::string_view::npos) return;  // could never be read back as one key
    try {
        // Read and rewritten in one write transaction, so two quick changes cannot lose one.
        pool_->write([&](Connection& db) {
            const auto stored = db.fetchScalar<std::string>("SELECT value FROM settings WHERE key = ?",
                                                            {ignoredVolumesKey});
            auto keys = splitLines(stored.value_or(""));
            std::erase(keys, std::string(key));
            if (ignored) keys.emplace_back(key);
            setSetting(ignoredVolumesKey, joinLines(keys));  // joins this transaction
        });
    } catch (const std::exception&) {
        // The list stays as it was.
    }
}

} // namespace pebblenook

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

Identity identityOf(const VolumeInfo& volume, const std::vector<std::string>& topLevel) {
    Identity identity;
    identity.names = topLevel;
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
std::string fingerprintKey(const VolumeInfo& volume, const std::vector<std::string>& topLevel) {
    return "fp:" + Fingerprint::make(volume.filesystem, volume.totalBytes, topLevel);
}

// Of the same format, and of the same size within the tolerance.
bool sameKind(const Drive& drive, const VolumeInfo& volume) {
    if (drive.filesystem != volume.filesystem) return false;
    // Compared as unsigned magnitudes so that extreme sizes cannot overflow.
    const auto difference = drive.totalBytes > volume.totalBytes
                                ? std::uint64_t(drive.totalBytes) - std::uint64_t(volume.totalBytes)
                                : std::uint64_t(volume.totalBytes) - std::uint64_t(drive.totalBytes);
    return difference <= std::uint64_t(DriveMatch::sizeTolerance);
}

// A catalogued entry as a walk stored it.
struct Entry {
    std::string path;
    bool isDir = false;
    std::int64_t size = 0;
    bool plainFile = false;  // neither a folder nor a package, so its size is the file's
};

// The entry is on the volume as it was catalogued. Reads the drive.
bool holds(const std::filesystem::path& root, const Entry& entry) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(root / entry.path, error);
    if (error || !std::filesystem::exists(status)) return false;
    if (entry.isDir) return std::filesystem::is_directory(status);
    if (!entry.plainFile) return true;
    return std::filesystem::is_regular_file(status) &&
           std::filesystem::file_size(root / entry.path, error) == std::uintmax_t(entry.size) && !error;
}

// From -1 (the volume holds none of the entries) to 1 (all of them); 0 without entries. Entries
// that the other drive lacks only because its walk never got to them say nothing when held.
double share(const std::filesystem::path& root, const std::vector<Entry>& entries, bool otherRead) {
    if (entries.empty()) return 0;
    int held = 0;
    for (const auto& entry : entries) {
        if (!holds(root, entry)) {
            --held;
        } else if (otherRead) {
            ++held;
        }
    }
    return double(held) / double(entries.size());
}

// The drive's rows may lack entries of its own: its walk stopped early, or left folders unread.
bool readWhole(const Drive& drive) { return !drive.scanOpen && drive.unreadFolders == 0; }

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

VolumeReading Catalog::readVolume(const VolumeInfo& volume) {
    VolumeReading reading;
    reading.topLevel = Fingerprint::topLevel(volume.url);
    if (!volume.uuid) return reading;
    const auto drives = this->drives();
    const auto holder = std::find_if(drives.begin(), drives.end(),
                                     [&](const Drive& drive) { return !drive.isFolder() && drive.uuid == volume.uuid; });
    if (holder == drives.end()) return reading;
    // Some entries of one drive that the other lacks, or holds otherwise.
    const auto onlyOn = [&](std::int64_t driveId, std::int64_t otherId) {
        return pool_->read([&](Connection& db) {
            return db.fetchAll<Entry>(
                "SELECT path, is_dir, size, pkg FROM files f WHERE drive_id = ? AND NOT EXISTS\n"
                "    (SELECT 1 FROM files o WHERE o.drive_id = ? AND o.path = f.path AND o.is_dir = f.is_dir\n"
                "     AND o.size = f.size)\n"
                "LIMIT ?",
                {driveId, otherId, VolumeReading::entriesCompared}, [](const Row& row) {
                    return Entry{row.get<std::string>("path"), row.get<std::int64_t>("is_dir") != 0,
                                 row.get<std::int64_t>("size"),
                                 row.get<std::int64_t>("is_dir") == 0 && row.get<std::int64_t>("pkg") == 0};
                });
        });
    };
    // A block copy carries the identifier and the names of its original: what tells them apart is
    // the files each gained or lost since, so the files one drive has and the other lacks are looked for.
    for (const auto& drive : drives) {
        if (drive.isFolder() || drive.uuid || !sameKind(drive, volume) ||
            Fingerprint::similarity(drive.topLevel, reading.topLevel) < DriveMatch::knownThreshold) {
            continue;
        }
        reading.copyFit[drive.id] = share(volume.url, onlyOn(drive.id, holder->id), readWhole(*holder)) -
                                    share(volume.url, onlyOn(holder->id, drive.id), readWhole(drive));
    }
    return reading;
}

DriveMatch Catalog::match(const VolumeInfo& volume) { return match(volume, readVolume(volume)); }

DriveMatch Catalog::match(const VolumeInfo& volume, const VolumeReading& reading) {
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

    const auto fit = [&](const Drive& drive) {
        const auto found = reading.copyFit.find(drive.id);
        return found != reading.copyFit.end() ? found->second : 0.0;
    };
    if (volume.uuid) {
        for (const auto& drive : drives) {
            if (drive.uuid != volume.uuid) continue;
            // Its block copies carry its identifier too: the one whose files fit better is plugged in.
            const Drive* likeliest = &drive;
            for (const auto& copy : drives) {
                if (!copy.uuid && reading.copyFit.contains(copy.id) && fit(copy) > fit(*likeliest)) likeliest = &copy;
            }
            return {DriveMatch::Known{*likeliest}};
        }
    }

    // A volume that reports an identifier is only asked about for a drive that does not hold it,
    // unless a drive plugged in now holds it: the volume is then a block copy of that drive,
    // whose identifier tells nothing, and copies are stored without one and told apart by names.
    const auto attachableByNames = [&](const Drive& drive) { return !volume.uuid || (copyOfAttached && !drive.uuid); };

    const Drive* best = nullptr;
    double bestSimilarity = -1;
    bool bestAttachable = false;
    for (const auto& drive : drives) {
        if (!sameKind(drive, volume)) continue;
        const double similarity = Fingerprint::similarity(drive.topLevel, reading.topLevel);
        const bool attachable = attachableByNames(drive);
        // Ties keep the drive that comes first by name, unless only a later one may be attached
        // or, of two copies, the later one's files fit better.
        if (similarity > bestSimilarity ||
            (similarity == bestSimilarity && attachable && (!bestAttachable || fit(drive) > fit(*best)))) {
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
    return addDrive(volume, Fingerprint::topLevel(volume.url), name, color, folderPath);
}

Drive Catalog::addDrive(const VolumeInfo& volume, const std::vector<std::string>& topLevel, std::string_view name,
                        std::string_view color, const std::optional<std::string>& folderPath) {
    const auto identity = identityOf(volume, topLevel);
    const double now = secondsSince1970(currentDate());
    const auto id = pool_->write([&](Connection& db) {
        const auto uuid = identifierToStore(db, volume.uuid, std::nullopt);
        db.execute("INSERT INTO drives(uuid, fingerprint, top_level, name, color, filesystem, total_bytes, used_bytes,\n"
                   "                   first_seen, last_seen, mount_path, is_mounted, remote_url, folder_path,\n"
                   "                   fs_id, fs_root)\n"
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
                   {optionalText(uuid), identity.fingerprint, identity.topLevelJSON, name, color,
                    volume.filesystem, volume.totalBytes, volume.usedBytes(), now, now, volume.url.string(),
                    optionalText(volume.remoteURL), optionalText(folderPath), optionalText(volume.fsId),
                    optionalText(volume.fsRoot)});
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
    markMounted(driveId, volume, Fingerprint::topLevel(volume.url));
}

void Catalog::markMounted(std::int64_t driveId, const VolumeInfo& volume, const std::vector<std::string>& topLevel) {
    const auto identity = identityOf(volume, topLevel);
    const double now = secondsSince1970(currentDate());
    pool_->write([&](Connection& db) {
        const auto uuid = identifierToStore(db, volume.uuid, driveId);
        // A probe that does not know where the volume leads keeps what is stored; the drive
        // manager attaches a drive only where it leads to the place stored (Drive::fsRoot).
        db.execute("UPDATE drives SET uuid = coalesce(?, uuid), fingerprint = ?, top_level = ?, filesystem = ?,\n"
                   "    total_bytes = ?, used_bytes = ?, last_seen = ?, mount_path = ?, is_mounted = 1,\n"
                   "    remote_url = coalesce(?, remote_url), fs_id = coalesce(?, fs_id), fs_root = coalesce(?, fs_root)\n"
                   "WHERE id = ?",
                   {optionalText(uuid), identity.fingerprint, identity.topLevelJSON, volume.filesystem,
                    volume.totalBytes, volume.usedBytes(), now, volume.url.string(), optionalText(volume.remoteURL),
                    optionalText(volume.fsId), optionalText(volume.fsRoot), driveId});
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
    if (!volume.uuid) return fingerprintKey(volume, Fingerprint::topLevel(volume.url));
    // A block copy carries its original's identifier: ignoring the copy by it would ignore the original.
    try {
        const auto holder = driveHolding(*volume.uuid);
        if (holder && holder->id != driveId) return fingerprintKey(volume, Fingerprint::topLevel(volume.url));
    } catch (const std::exception&) {
    }
    return *volume.uuid;
}

bool Catalog::isIgnored(const VolumeInfo& volume) { return isIgnored(volume, Fingerprint::topLevel(volume.url)); }

bool Catalog::isIgnored(const VolumeInfo& volume, const std::vector<std::string>& topLevel) {
    std::vector<std::string> keys;
    std::optional<Drive> holder;
    try {
        keys = splitLines(setting(ignoredVolumesKey).value_or(""));
        if (volume.uuid) holder = driveHolding(*volume.uuid);
    } catch (const std::exception&) {
        return false;  // an unreadable list counts as empty
    }
    const auto listed = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    if (!volume.uuid) return listed(fingerprintKey(volume, topLevel));
    if (!holder) return listed(*volume.uuid);
    // Beside the drive that holds its identifier, the volume is a copy, ignored by its own names;
    // anywhere else it is taken for that drive, which is catalogued and so never ignored.
    if (attachedElsewhere(*holder, volume)) {
        return listed(fingerprintKey(volume, topLevel));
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

#include "PebblenookCore/Catalog/Catalog.hpp"

namespace pebblenook {

void Catalog::recordMount(std::int64_t driveId, const VolumeInfo& volume) noexcept {
    std::optional<DiskInfo> facts;
    try {
        facts = DiskInfo::read(volume.url.string());
    } catch (const std::exception&) {
        // Facts are optional to every reader; the mount is still worth recording.
    }
    recordMount(driveId, facts, volume.totalBytes, volume.availableBytes);
}

void Catalog::recordMount(std::int64_t driveId, const std::optional<DiskInfo>& facts, std::int64_t totalBytes,
                          std::int64_t availableBytes) noexcept {
    const std::int64_t usedBytes = totalBytes > availableBytes ? totalBytes - availableBytes : 0;
    try {
        pool_->write([&](Connection& db) {
            if (facts) {
                db.execute("UPDATE drives SET smart_status = ?, media_name = ?, protocol = ?, solid_state = ? WHERE id = ?",
                           {facts->smartStatus, facts->mediaName, facts->protocolName, facts->solidState, driveId});
            }
            db.execute("INSERT INTO drive_events(drive_id, at, kind, used_bytes, total_bytes) VALUES (?, ?, 'mount', ?, ?)",
                       {driveId, secondsSince1970(currentDate()), usedBytes, totalBytes});
            // Back again, the drive gets its unreadable files read once more: one that
            // reads fine now loses its failure, and the drive its warning with the last one.
            db.execute("UPDATE files SET hash = NULL WHERE hash = '' AND id IN "
                       "(SELECT file_id FROM read_failures WHERE drive_id = ?)",
                       {driveId});
        });
    } catch (const std::exception&) {
        // The attach carries on without its history entry; the write was rolled back whole.
    }
}

} // namespace pebblenook

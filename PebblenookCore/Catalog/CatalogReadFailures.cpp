/*
 * Records the latest read error of a file and clears it again. Both methods are noexcept and
 * swallow std::exception, so a failure to keep this record never reaches the caller.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"

namespace pebblenook {

void Catalog::recordReadFailure(const FileRecord& file, std::string_view error) noexcept {
    try {
        // Decoded before truncating, so the limit counts units of the decoded text, not raw bytes.
        auto text = platform::UnicodeText::decode(error);
        if (text.size() > readFailureTextLimit) text.resize(readFailureTextLimit);
        pool_->write([&](Connection& db) {
            // Nothing is written unless isCurrent holds for the file inside this same write.
            if (!isCurrent(db, file)) return;
            db.execute("INSERT OR REPLACE INTO read_failures(file_id, drive_id, at, error) VALUES (?, ?, ?, ?)",
                       {file.id, file.driveId, secondsSince1970(currentDate()), platform::UnicodeText::encode(text)});
        });
    } catch (const std::exception&) {
        // A failure that cannot be recorded (the file was removed meanwhile, say) is dropped.
    }
}

void Catalog::clearReadFailure(std::int64_t fileId) noexcept {
    try {
        // Deleting for a file with no failure row changes nothing.
        pool_->write([&](Connection& db) { db.execute("DELETE FROM read_failures WHERE file_id = ?", {fileId}); });
    } catch (const std::exception&) {
    }
}

} // namespace pebblenook

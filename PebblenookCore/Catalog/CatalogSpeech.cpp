#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Platform/UserCharacters.hpp"

namespace pebblenook {

void Catalog::setSpeechEnabled(bool enabled) { setSetting("speech_enabled", enabled ? "1" : "0"); }

bool Catalog::speechReady() { return speechEnabled() && SpeechModel::isInstalled(paths_.models()); }

std::vector<SpeechRow> Catalog::speech(std::int64_t fileId) const {
    return pool_->read([&](Connection& db) {
        std::vector<SpeechRow> rows;
        db.forEach("SELECT t0, t1, text FROM speech WHERE file_id = ? ORDER BY t0", {fileId}, [&](const Row& row) {
            rows.push_back({row.get<double>("t0"), row.get<double>("t1"), row.get<std::string>("text")});
        });
        return rows;
    });
}

bool Catalog::storeSpeech(const FileRecord& file, const Transcript& transcript) {
    const auto fileId = file.id;
    return pool_->write([&](Connection& db) {
        if (!isCurrent(db, file)) return false;
        db.execute("DELETE FROM speech WHERE file_id = ?", {fileId});
        for (const auto& segment : transcript.segments) {
            db.execute("INSERT OR REPLACE INTO speech(file_id, t0, t1, text) VALUES (?, ?, ?, ?)",
                       {fileId, segment.t0, segment.t1, segment.text});
        }
        refreshAVContent(db, fileId);
        db.execute("UPDATE files SET pass_speech = ? WHERE id = ?", {transcript.segments.empty() ? 2 : 1, fileId});
        return true;
    });
}

void Catalog::refreshAVContent(Connection& db, std::int64_t fileId) {
    const auto document =
        db.fetchOne<std::string>("SELECT content FROM text WHERE file_id = ?", {fileId},
                                 [](const Row& row) { return row.get<std::string>("content"); })
            .value_or(std::string());
    std::string transcript;
    db.forEach("SELECT text FROM speech WHERE file_id = ? ORDER BY t0", {fileId}, [&](const Row& row) {
        if (!transcript.empty()) transcript += ' ';
        transcript += row.get<std::string>("text");
    });
    // Bytes bound characters from above, so only a long transcript needs the careful cut.
    if (transcript.size() > transcriptContentLimit) {
        transcript = platform::firstUserCharacters(transcript, transcriptContentLimit);
    }
    std::string content = document;
    if (!transcript.empty()) content += (content.empty() ? "" : "\n") + transcript;
    db.execute("UPDATE fts SET content = ? WHERE rowid = ?", {content, fileId});
}

} // namespace pebblenook

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"

#include <stdexcept>

namespace pebblenook {

bool Catalog::storeText(const FileRecord& file, const std::optional<std::string>& text, std::string_view source,
                        std::string_view passColumn) {
    // Both names are spliced into statements, so only the known ones may pass.
    if (passColumn != "pass_text" && passColumn != "pass_ocr") {
        throw std::invalid_argument("not a text pass column: " + std::string(passColumn));
    }
    if (source != "native" && source != "ocr") throw std::invalid_argument("not a text source: " + std::string(source));
    const std::string column(passColumn);
    const auto fileId = file.id;
    return pool_->write([&](Connection& db) {
        if (!isCurrent(db, file)) return false;
        if (!text || text->empty()) {
            db.execute("UPDATE files SET " + column + " = 2 WHERE id = ?", {fileId});
            return true;
        }
        std::optional<std::string> native;
        std::optional<std::string> ocr;
        db.forEach("SELECT native, ocr FROM text WHERE file_id = ?", {fileId}, [&](const Row& row) {
            native = row.optionalAt<std::string>(0);
            ocr = row.optionalAt<std::string>(1);
        });
        (source == "ocr" ? ocr : native) = *text;
        std::string content;
        for (const auto& part : {native, ocr}) {
            if (!part || part->empty()) continue;
            if (!content.empty()) content += '\n';
            content += *part;
        }
        db.execute("INSERT OR REPLACE INTO text (file_id, content, source, chars, native, ocr) VALUES (?, ?, ?, ?, ?, ?)",
                   {fileId, content, std::string(source), graphemeCount(content),
                    native ? DatabaseValue(*native) : DatabaseValue(), ocr ? DatabaseValue(*ocr) : DatabaseValue()});
        db.execute("UPDATE fts SET content = ? WHERE rowid = ?", {content, fileId});
        db.execute("UPDATE files SET " + column + " = 1, " + std::string(vectorAgainSQL) + " WHERE id = ?", {fileId});
        return true;
    });
}

} // namespace pebblenook

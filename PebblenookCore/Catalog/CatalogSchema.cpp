#include "PebblenookCore/Catalog/CatalogSchema.hpp"

#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Catalog/WorkCounts.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace pebblenook {

namespace {

constexpr const char* v1 = R"sql(
CREATE TABLE drives (
  id INTEGER PRIMARY KEY,
  uuid TEXT,
  fingerprint TEXT NOT NULL,
  top_level TEXT NOT NULL DEFAULT '[]',
  name TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT 'blue',
  filesystem TEXT NOT NULL DEFAULT '',
  total_bytes INTEGER NOT NULL DEFAULT 0,
  used_bytes INTEGER NOT NULL DEFAULT 0,
  first_seen REAL NOT NULL,
  last_seen REAL NOT NULL,
  last_indexed REAL,
  mount_path TEXT,
  is_mounted INTEGER NOT NULL DEFAULT 0,
  file_count INTEGER NOT NULL DEFAULT 0,
  scan_gen INTEGER NOT NULL DEFAULT 0,
  ocr_enabled INTEGER NOT NULL DEFAULT 1,
  tags_enabled INTEGER NOT NULL DEFAULT 1,
  paused INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX drives_uuid ON drives(uuid) WHERE uuid IS NOT NULL;

CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  drive_id INTEGER NOT NULL REFERENCES drives(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  modified REAL NOT NULL DEFAULT 0,
  created REAL NOT NULL DEFAULT 0,
  kind TEXT NOT NULL DEFAULT 'other',
  is_dir INTEGER NOT NULL DEFAULT 0,
  scan_gen INTEGER NOT NULL DEFAULT 0,
  pass_thumb INTEGER NOT NULL DEFAULT 0,
  pass_text INTEGER NOT NULL DEFAULT 0,
  pass_ocr INTEGER NOT NULL DEFAULT 0,
  pass_tags INTEGER NOT NULL DEFAULT 0,
  pass_vec INTEGER NOT NULL DEFAULT 0,
  duration REAL,
  width INTEGER,
  height INTEGER,
  UNIQUE(drive_id, path)
);
CREATE INDEX files_drive_gen ON files(drive_id, scan_gen);
CREATE INDEX files_pass_thumb ON files(pass_thumb) WHERE pass_thumb = 0;
CREATE INDEX files_pass_text ON files(pass_text) WHERE pass_text = 0;
CREATE INDEX files_pass_ocr ON files(pass_ocr) WHERE pass_ocr = 0;
CREATE INDEX files_pass_tags ON files(pass_tags) WHERE pass_tags = 0;
CREATE INDEX files_pass_vec ON files(pass_vec) WHERE pass_vec = 0;
CREATE INDEX files_modified ON files(modified);
CREATE INDEX files_kind ON files(kind);

CREATE TABLE text (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  source TEXT NOT NULL,
  chars INTEGER NOT NULL
);
CREATE TABLE tags (
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  confidence REAL NOT NULL,
  source TEXT NOT NULL,
  PRIMARY KEY (file_id, tag)
);
CREATE TABLE embeddings (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  vector BLOB NOT NULL,
  dims INTEGER NOT NULL,
  model TEXT NOT NULL
);

CREATE VIRTUAL TABLE fts USING fts5(
  name, path, content, tags,
  tokenize = 'unicode61 remove_diacritics 2',
  prefix = '2 3'
);
CREATE TRIGGER files_ai AFTER INSERT ON files BEGIN
  INSERT INTO fts(rowid, name, path, content, tags) VALUES (new.id, new.name, new.path, '', '');
END;
CREATE TRIGGER files_ad AFTER DELETE ON files BEGIN
  DELETE FROM fts WHERE rowid = old.id;
END;

CREATE TABLE pending_opens (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  reveal INTEGER NOT NULL DEFAULT 0,
  queued REAL NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

constexpr const char* v2 = R"sql(
ALTER TABLE files ADD COLUMN hash TEXT;
CREATE INDEX files_size_hash ON files(size, hash) WHERE is_dir = 0;
CREATE TABLE drive_events (
  id INTEGER PRIMARY KEY,
  drive_id INTEGER NOT NULL REFERENCES drives(id) ON DELETE CASCADE,
  at REAL NOT NULL,
  kind TEXT NOT NULL,
  used_bytes INTEGER NOT NULL DEFAULT 0,
  total_bytes INTEGER NOT NULL DEFAULT 0,
  files INTEGER,
  added INTEGER,
  changed INTEGER,
  removed INTEGER,
  errors INTEGER
);
CREATE INDEX drive_events_drive ON drive_events(drive_id, at);
CREATE TABLE read_failures (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  drive_id INTEGER NOT NULL REFERENCES drives(id) ON DELETE CASCADE,
  at REAL NOT NULL,
  error TEXT NOT NULL
);
ALTER TABLE drives ADD COLUMN smart_status TEXT;
ALTER TABLE drives ADD COLUMN media_name TEXT;
ALTER TABLE drives ADD COLUMN protocol TEXT;
ALTER TABLE drives ADD COLUMN solid_state INTEGER;
)sql";

constexpr const char* v4 = R"sql(
ALTER TABLE files ADD COLUMN pass_scene INTEGER NOT NULL DEFAULT 0;
UPDATE files SET pass_scene = 2 WHERE kind <> 'video' OR is_dir = 1;
CREATE INDEX files_pass_scene ON files(pass_scene) WHERE pass_scene = 0;
CREATE TABLE scenes (
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  t REAL NOT NULL,
  tags TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (file_id, t)
);
)sql";

constexpr const char* v6 = R"sql(
CREATE TABLE duplicate_reviewed (
  size INTEGER NOT NULL,
  hash TEXT NOT NULL,
  copies INTEGER NOT NULL,
  reviewed_at REAL NOT NULL,
  PRIMARY KEY (size, hash)
);
)sql";

constexpr const char* v8 = R"sql(
ALTER TABLE drives ADD COLUMN scan_open INTEGER NOT NULL DEFAULT 0;
ALTER TABLE drives ADD COLUMN scan_started REAL;
CREATE TABLE scan_done (
  drive_id INTEGER NOT NULL REFERENCES drives(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  PRIMARY KEY (drive_id, path)
) WITHOUT ROWID;
)sql";

constexpr const char* v10 = R"sql(
ALTER TABLE files ADD COLUMN pkg INTEGER NOT NULL DEFAULT 0;
UPDATE files SET pkg = 3 WHERE is_dir = 0 AND size = 0 AND (ext <> '' OR kind <> 'other');
CREATE INDEX files_pkg ON files(pkg) WHERE pkg IN (1, 3);
)sql";

constexpr const char* v11 = R"sql(
ALTER TABLE files ADD COLUMN pass_speech INTEGER NOT NULL DEFAULT 0;
UPDATE files SET pass_speech = 2 WHERE kind NOT IN ('video', 'audio') OR is_dir = 1;
CREATE INDEX files_pass_speech ON files(pass_speech) WHERE pass_speech = 0;
CREATE TABLE speech (
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  t0 REAL NOT NULL,
  t1 REAL NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (file_id, t0)
);
)sql";

constexpr const char* v12 = R"sql(
CREATE TABLE selects (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  t_in REAL NOT NULL,
  t_out REAL NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL,
  created REAL NOT NULL,
  media TEXT NOT NULL
);
)sql";

constexpr const char* v15 = R"sql(
CREATE TABLE media_info (
  file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
  make TEXT,
  model TEXT,
  lens TEXT,
  codec TEXT,
  profile TEXT,
  fps REAL,
  bit_depth INTEGER,
  hdr TEXT,
  log TEXT,
  shot_at REAL,
  iso INTEGER,
  focal_mm REAL,
  audio_channels INTEGER,
  bit_rate INTEGER
);
CREATE INDEX media_info_model ON media_info(model);
ALTER TABLE files ADD COLUMN pass_meta INTEGER NOT NULL DEFAULT 0;
UPDATE files SET pass_meta = 2 WHERE is_dir = 1 OR kind NOT IN ('video', 'image');
CREATE INDEX files_pass_meta ON files(pass_meta) WHERE pass_meta = 0;
)sql";

constexpr const char* v16 = R"sql(
ALTER TABLE files ADD COLUMN pass_faces INTEGER NOT NULL DEFAULT 0;
UPDATE files SET pass_faces = 2 WHERE is_dir = 1 OR kind NOT IN ('video', 'image');
CREATE INDEX files_pass_faces ON files(pass_faces) WHERE pass_faces = 0;
ALTER TABLE drives ADD COLUMN faces_enabled INTEGER NOT NULL DEFAULT 1;
CREATE TABLE people (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  cover_face_id INTEGER,
  created REAL NOT NULL,
  hidden INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE faces (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  drive_id INTEGER NOT NULL,
  t REAL,
  x REAL NOT NULL,
  y REAL NOT NULL,
  w REAL NOT NULL,
  h REAL NOT NULL,
  quality REAL NOT NULL,
  model TEXT NOT NULL,
  vector BLOB NOT NULL,
  person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
  state INTEGER NOT NULL DEFAULT 0,
  cluster INTEGER
);
CREATE INDEX faces_file ON faces(file_id);
CREATE INDEX faces_person ON faces(person_id, state);
CREATE INDEX faces_cluster ON faces(cluster);
CREATE TABLE face_rejects (
  face_id INTEGER NOT NULL REFERENCES faces(id) ON DELETE CASCADE,
  person_id INTEGER NOT NULL REFERENCES people(id) ON DELETE CASCADE,
  PRIMARY KEY (face_id, person_id)
) WITHOUT ROWID;
)sql";

// Each background pass reads its next files one drive at a time, in file id order,
// among the files that are ready for it. Keyed by drive, so that the work left on
// unplugged drives is never walked over, and limited to ready files, so that a pass
// waiting for another one does not read every file it waits for.
constexpr const char* v19 = R"sql(
CREATE INDEX files_todo_pkg ON files(drive_id) WHERE pkg IN (1, 3);
CREATE INDEX files_todo_thumb ON files(drive_id) WHERE pass_thumb = 0;
CREATE INDEX files_todo_meta ON files(drive_id) WHERE pass_meta = 0 AND pass_thumb <> 0;
CREATE INDEX files_todo_text ON files(drive_id) WHERE pass_text = 0;
CREATE INDEX files_todo_ocr ON files(drive_id) WHERE pass_ocr = 0 AND pass_text <> 0;
CREATE INDEX files_todo_tags ON files(drive_id) WHERE pass_tags = 0 AND pass_thumb <> 0;
CREATE INDEX files_todo_vec ON files(drive_id) WHERE pass_vec = 0 AND pass_text <> 0 AND pass_ocr <> 0 AND pass_tags <> 0;
CREATE INDEX files_todo_scene ON files(drive_id) WHERE pass_scene = 0 AND kind = 'video';
CREATE INDEX files_todo_speech ON files(drive_id) WHERE pass_speech = 0 AND kind IN ('video', 'audio');
CREATE INDEX files_todo_faces ON files(drive_id) WHERE pass_faces = 0;
CREATE INDEX files_todo_faces_preview ON files(drive_id) WHERE pass_faces = 3;
)sql";

// Face ids are never given twice, so that no picture, vector or answer of a deleted face
// can pass to a later one: the table is rebuilt with AUTOINCREMENT, its rows and their
// rejections kept. Faces deleted by any path, cascades included, are noted in faces_gone
// until their crops are removed and the face index drops them.
constexpr const char* v25 = R"sql(
CREATE TABLE faces_next (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  drive_id INTEGER NOT NULL,
  t REAL,
  x REAL NOT NULL,
  y REAL NOT NULL,
  w REAL NOT NULL,
  h REAL NOT NULL,
  quality REAL NOT NULL,
  model TEXT NOT NULL,
  vector BLOB NOT NULL,
  person_id INTEGER REFERENCES people(id) ON DELETE SET NULL,
  state INTEGER NOT NULL DEFAULT 0,
  cluster INTEGER,
  score REAL
);
INSERT INTO faces_next (id, file_id, drive_id, t, x, y, w, h, quality, model, vector, person_id, state, cluster, score)
  SELECT id, file_id, drive_id, t, x, y, w, h, quality, model, vector, person_id, state, cluster, score FROM faces;
CREATE TEMP TABLE rejects_kept AS SELECT face_id, person_id FROM face_rejects;
DROP TABLE faces;
ALTER TABLE faces_next RENAME TO faces;
CREATE INDEX faces_file ON faces(file_id);
CREATE INDEX faces_person ON faces(person_id, state);
CREATE INDEX faces_cluster ON faces(cluster);
INSERT INTO face_rejects (face_id, person_id) SELECT face_id, person_id FROM rejects_kept;
DROP TABLE rejects_kept;
CREATE TABLE faces_gone (face_id INTEGER PRIMARY KEY);
CREATE TRIGGER faces_ad AFTER DELETE ON faces BEGIN
  INSERT OR IGNORE INTO faces_gone (face_id) VALUES (old.id);
END;
)sql";

// Ids of drives and files are never given twice, as face ids are not: a result, a picture or
// a held job of a deleted row can then never pass to a row made later. AUTOINCREMENT changes
// nothing stored in a table, only how a new row's id is chosen, so the declaration is edited
// in place (SQLite's procedure for a change that leaves the stored content as it is) rather
// than rebuilding a table of millions of rows; the sequence starts at the highest id there.
void idsOnce(Connection& db) {
    constexpr std::string_view plain = "id INTEGER PRIMARY KEY,";
    constexpr std::string_view once = "id INTEGER PRIMARY KEY AUTOINCREMENT,";
    std::vector<std::pair<std::string, std::string>> declarations;
    for (const std::string table : {"drives", "files"}) {
        auto sql = db.fetchScalar<std::string>("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?",
                                               {table})
                       .value_or("");
        const auto at = sql.find(plain);
        if (at == std::string::npos || sql.find(plain, at + 1) != std::string::npos) {
            throw DatabaseError(SQLITE_CORRUPT, SQLITE_CORRUPT, "unexpected declaration of table " + table);
        }
        sql.replace(at, plain.size(), once);
        declarations.emplace_back(table, std::move(sql));
        db.execute("DELETE FROM sqlite_sequence WHERE name = ?", {table});
        db.execute("INSERT INTO sqlite_sequence (name, seq) SELECT ?, coalesce(max(id), 0) FROM " + table, {table});
    }
    const auto version = db.fetchScalar<std::int64_t>("PRAGMA schema_version").value_or(0);
    db.executeScript("PRAGMA writable_schema = ON");
    try {
        for (const auto& [table, sql] : declarations) {
            db.execute("UPDATE sqlite_master SET sql = ? WHERE type = 'table' AND name = ?", {sql, table});
        }
        // Other connections read the schema again.
        db.executeScript("PRAGMA schema_version = " + std::to_string(version + 1));
    } catch (...) {
        db.executeScript("PRAGMA writable_schema = OFF");
        throw;
    }
    db.executeScript("PRAGMA writable_schema = OFF");
}

// Text-like files still waiting for a preview will never get one.
std::string noTextPreviews() {
    std::string list;
    for (std::string_view ext : FileKind::noPreviewExts()) {
        if (!list.empty()) list += ",";
        list += "'" + std::string(ext) + "'";
    }
    return "UPDATE files SET pass_thumb = 2 WHERE pass_thumb = 0 AND is_dir = 0 AND ext IN (" + list + ")";
}

Migrator::Migration script(const char* sql) {
    return [sql](Connection& db) { db.executeScript(sql); };
}

} // namespace

void CatalogSchema::registerMigrations(Migrator& migrator) {
    migrator.registerMigration("v1", script(v1));
    migrator.registerMigration("v2-duplicates-health", script(v2));
    migrator.registerMigration("v3-network-shares", script("ALTER TABLE drives ADD COLUMN remote_url TEXT"));
    migrator.registerMigration("v4-scenes", script(v4));
    migrator.registerMigration("v5-folder-drives", script("ALTER TABLE drives ADD COLUMN folder_path TEXT"));
    migrator.registerMigration("v6-duplicates-reviewed", script(v6));
    migrator.registerMigration("v7-folder-index",
                               script("CREATE INDEX files_parent ON files(drive_id, rtrim(path, replace(path, '/', '')))"));
    migrator.registerMigration("v8-resumable-scans", script(v8));
    migrator.registerMigration("v9-no-text-previews", [](Connection& db) { db.execute(noTextPreviews()); });
    migrator.registerMigration("v10-package-sizes", script(v10));
    migrator.registerMigration("v11-speech", script(v11));
    migrator.registerMigration("v12-selects", script(v12));
    migrator.registerMigration("v13-fts-written-by-scan", script("DROP TRIGGER IF EXISTS files_ai"));
    migrator.registerMigration("v14-trash-size", [](Connection& db) {
        db.execute("ALTER TABLE drives ADD COLUMN trash_bytes INTEGER");
        db.execute("ALTER TABLE drives ADD COLUMN trash_checked REAL");
    });
    migrator.registerMigration("v15-media-info", script(v15));
    migrator.registerMigration("v16-faces", script(v16));
    migrator.registerMigration("v17-face-score", script("ALTER TABLE faces ADD COLUMN score REAL"));
    migrator.registerMigration("v18-faces-preview",
                               script("CREATE INDEX files_pass_faces_preview ON files(pass_faces) WHERE pass_faces = 3"));
    migrator.registerMigration("v19-job-indexes", script(v19));
    // Extension filters list the newest files of an extension without walking the whole table.
    migrator.registerMigration("v20-extension-index", script("CREATE INDEX files_ext ON files(ext, modified)"));
    // Outstanding work and drive statistics are read from counts the database keeps itself.
    migrator.registerMigration("v21-work-counts", [](Connection& db) { db.executeScript(WorkCounts::migrationSQL()); });
    // A file's own text and its OCR text are kept apart, so a store replaces only its own part.
    migrator.registerMigration("v22-text-parts", script(R"(
ALTER TABLE text ADD COLUMN native TEXT;
ALTER TABLE text ADD COLUMN ocr TEXT;
UPDATE text SET native = content WHERE source <> 'ocr';
UPDATE text SET ocr = content WHERE source = 'ocr';
)"));
    // Duplicate sets and backup coverage read drive ids from the index alone; is_dir is
    // listed as well because the planner cannot take it from the index condition.
    migrator.registerMigration("v23-duplicates-by-drive",
                               script("DROP INDEX files_size_hash;\n"
                                      "CREATE INDEX files_size_hash ON files(size, hash, drive_id, is_dir) WHERE is_dir = 0;"));
    // A folder's rows come from the index in the order they are shown, so the first ones of
    // a large folder are read without sorting the rest. The folder index is a prefix of it.
    migrator.registerMigration("v24-folder-order",
                               script("DROP INDEX files_parent;\n"
                                      "CREATE INDEX files_folder_order ON files(drive_id, "
                                      "rtrim(path, replace(path, '/', '')), is_dir DESC, name COLLATE NOCASE);"));
    migrator.registerMigration("v25-face-ids-once", script(v25));
    // Every write of a stored vector, by any connection, is logged in its own transaction, so that
    // a copy of the vectors in memory learns what changed since it was read. The oldest entries go.
    migrator.registerMigration("v26-embedding-changes", script(R"(
CREATE TABLE embedding_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL
);
CREATE TRIGGER embedding_changes_ai AFTER INSERT ON embedding_changes BEGIN
  DELETE FROM embedding_changes WHERE seq <= new.seq - 65536;
END;
CREATE TRIGGER embeddings_changed_ai AFTER INSERT ON embeddings BEGIN
  INSERT INTO embedding_changes (file_id) VALUES (new.file_id);
END;
CREATE TRIGGER embeddings_changed_au AFTER UPDATE ON embeddings BEGIN
  INSERT INTO embedding_changes (file_id) VALUES (old.file_id);
  INSERT INTO embedding_changes (file_id) SELECT new.file_id WHERE new.file_id IS NOT old.file_id;
END;
CREATE TRIGGER embeddings_changed_ad AFTER DELETE ON embeddings BEGIN
  INSERT INTO embedding_changes (file_id) VALUES (old.file_id);
END;
)"));
    // The secondary indexes of files dropped for a first walk, with the statements that build
    // them again, so that a walk that never ended leaves them to be built at the next open.
    migrator.registerMigration("v27-deferred-indexes", script(R"(
CREATE TABLE deferred_indexes (
  name TEXT PRIMARY KEY,
  sql TEXT NOT NULL
);
)"));
    // Every write of a full-text row's size record (fts5 writes it for each insert, update and delete of
    // a row, whoever writes), logged so that a copy of the rows' token counts in memory learns what
    // changed since it was read. row_id may not be NOT NULL: a constraint that can fail makes SQLite
    // wrap each of fts5's own size-record writes in a statement savepoint, at which fts5 writes out its
    // pending index data, one segment per row. The oldest entries go, a thousand at a time.
    migrator.registerMigration("v28-token-count-changes", script(R"(
CREATE TABLE token_count_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  row_id INTEGER
);
CREATE TRIGGER token_count_changes_ai AFTER INSERT ON token_count_changes WHEN new.seq % 1024 = 0 BEGIN
  DELETE FROM token_count_changes WHERE seq <= new.seq - 65536;
END;
CREATE TRIGGER fts_docsize_changed_ai AFTER INSERT ON fts_docsize BEGIN
  INSERT INTO token_count_changes (row_id) VALUES (new.id);
END;
CREATE TRIGGER fts_docsize_changed_au AFTER UPDATE ON fts_docsize BEGIN
  INSERT INTO token_count_changes (row_id) VALUES (old.id);
  INSERT INTO token_count_changes (row_id) SELECT new.id WHERE new.id IS NOT old.id;
END;
CREATE TRIGGER fts_docsize_changed_ad AFTER DELETE ON fts_docsize BEGIN
  INSERT INTO token_count_changes (row_id) VALUES (old.id);
END;
)"));
    migrator.registerMigration("v29-ids-once", idsOnce);
    // Counts the requests for a file's search vector (Catalog::vectorAgainSQL), so that a vector
    // made of the words before one lands nowhere. A column with a constant default is added
    // without rewriting a row.
    migrator.registerMigration("v30-vector-requests",
                               script("ALTER TABLE files ADD COLUMN vec_gen INTEGER NOT NULL DEFAULT 0"));
    // Where each drive is read: its file system's identifier and the folder of that file system,
    // so that a drive is never read through another folder of it, nor through a folder that a
    // mount left behind on another disk.
    migrator.registerMigration("v31-drive-roots", [](Connection& db) {
        db.execute("ALTER TABLE drives ADD COLUMN fs_id TEXT");
        db.execute("ALTER TABLE drives ADD COLUMN fs_root TEXT");
    });
}

Migrator CatalogSchema::migrator() {
    Migrator migrator;
    registerMigrations(migrator);
    return migrator;
}

} // namespace pebblenook

#include "PebblenookCore/Catalog/WorkCounts.hpp"

#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"

#include <string_view>

namespace pebblenook {

namespace {

// The `todo` bits of the files row `row` ("new", "old" or a table name).
std::string todo(std::string_view name) {
    const std::string row(name);
    return "((" + row + ".pass_thumb = 0) | ((" + row + ".pass_text = 0) << 1) | ((" + row +
           ".pass_ocr = 0) << 2) | ((" + row + ".pass_tags = 0) << 3) | ((" + row + ".pass_vec = 0) << 4) | ((" + row +
           ".pass_scene = 0) << 5) | ((" + row + ".pass_speech = 0) << 6) | ((" + row + ".pass_meta = 0) << 7) | ((" +
           row + ".pass_faces = 0) << 8) | ((" + row + ".pass_faces = 3) << 9))";
}

std::string fileTally() {
    const auto add = [](std::string_view row) {
        const std::string r(row);
        return "  INSERT INTO file_tally(drive_id, is_dir, kind, todo, files, bytes)\n"
               "  VALUES (" + r + ".drive_id, " + r + ".is_dir, " + r + ".kind, " + todo(r) + ", 1, " + r + ".size)\n"
               "  ON CONFLICT(drive_id, is_dir, kind, todo) DO UPDATE SET files = files + 1, bytes = bytes + excluded.bytes;\n";
    };
    const auto take = [](std::string_view row) {
        const std::string r(row);
        return "  UPDATE file_tally SET files = files - 1, bytes = bytes - " + r + ".size\n"
               "  WHERE drive_id = " + r + ".drive_id AND is_dir = " + r + ".is_dir AND kind = " + r + ".kind AND todo = " +
               todo(r) + ";\n";
    };
    return "CREATE TABLE file_tally (\n"
           "  drive_id INTEGER NOT NULL,\n"
           "  is_dir INTEGER NOT NULL,\n"
           "  kind TEXT NOT NULL,\n"
           "  todo INTEGER NOT NULL,\n"
           "  files INTEGER NOT NULL,\n"
           "  bytes INTEGER NOT NULL,\n"
           "  PRIMARY KEY (drive_id, is_dir, kind, todo)\n"
           ") WITHOUT ROWID;\n"
           "INSERT INTO file_tally SELECT drive_id, is_dir, kind, " + todo("files") + ", count(*), sum(size)\n"
           "FROM files GROUP BY 1, 2, 3, 4;\n"
           "CREATE TRIGGER file_tally_insert AFTER INSERT ON files BEGIN\n" + add("new") + "END;\n"
           "CREATE TRIGGER file_tally_delete AFTER DELETE ON files BEGIN\n" + take("old") + "END;\n"
           "CREATE TRIGGER file_tally_update AFTER UPDATE OF drive_id, is_dir, kind, size, pass_thumb, pass_text, "
           "pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, pass_meta, pass_faces ON files\n"
           "WHEN old.drive_id <> new.drive_id OR old.is_dir <> new.is_dir OR old.kind <> new.kind OR old.size <> new.size\n"
           "  OR " + todo("old") + " <> " + todo("new") + " BEGIN\n" + take("old") + add("new") + "END;\n";
}

std::string hashTally() {
    const std::string minimum = std::to_string(DuplicatePolicy::minimumSize);
    const auto big = [&](std::string_view row) {
        const std::string r(row);
        return r + ".is_dir = 0 AND " + r + ".size >= " + minimum;
    };
    const auto waits = [](std::string_view row) {
        const std::string r(row);
        return r + ".pkg = 0 AND " + r + ".hash IS NULL";
    };
    const auto sharers = [](std::string_view row) {
        return "(SELECT files FROM hash_sizes WHERE size = " + std::string(row) + ".size)";
    };
    // The drive of the other file of the row's size that waits for a hash, when the
    // size has `files` files. Only then is the size looked up, so a size shared by
    // thousands costs no walk over them.
    const auto partnerAt = [&](std::string_view row, int files) {
        const std::string r(row);
        return "CASE WHEN " + big(r) + " AND " + sharers(r) + " = " + std::to_string(files) +
               " THEN (SELECT drive_id FROM files WHERE size = " + r + ".size AND is_dir = 0 AND id <> " + r +
               ".id AND pkg = 0 AND hash IS NULL) END";
    };
    // The row leaves its size: first it stops waiting itself, then a file left alone at the size stops too.
    const auto take = [&](std::string_view row) {
        const std::string r(row);
        return "  UPDATE hash_waiting SET files = files - 1\n"
               "  WHERE " + big(r) + " AND " + waits(r) + " AND drive_id = " + r + ".drive_id AND " + sharers(r) + " >= 2;\n"
               "  UPDATE hash_sizes SET files = files - 1 WHERE " + big(r) + " AND size = " + r + ".size;\n"
               "  UPDATE hash_waiting SET files = files - 1 WHERE drive_id = " + partnerAt(r, 1) + ";\n"
               "  DELETE FROM hash_sizes WHERE " + big(r) + " AND size = " + r + ".size AND files = 0;\n";
    };
    // The row joins its size: a file that was alone at the size starts waiting, and so does the row.
    const auto add = [&](std::string_view row) {
        const std::string r(row);
        return "  INSERT INTO hash_sizes(size, files) SELECT " + r + ".size, 1 WHERE " + big(r) + "\n"
               "  ON CONFLICT(size) DO UPDATE SET files = files + 1;\n"
               "  INSERT INTO hash_waiting(drive_id, files)\n"
               "  SELECT partner, 1 FROM (SELECT " + partnerAt(r, 2) + " AS partner) WHERE partner IS NOT NULL\n"
               "  ON CONFLICT(drive_id) DO UPDATE SET files = files + 1;\n"
               "  INSERT INTO hash_waiting(drive_id, files) SELECT " + r + ".drive_id, 1\n"
               "  WHERE " + big(r) + " AND " + waits(r) + " AND " + sharers(r) + " >= 2\n"
               "  ON CONFLICT(drive_id) DO UPDATE SET files = files + 1;\n";
    };
    return "CREATE TABLE hash_sizes (size INTEGER PRIMARY KEY, files INTEGER NOT NULL);\n"
           "CREATE TABLE hash_waiting (drive_id INTEGER PRIMARY KEY, files INTEGER NOT NULL);\n"
           "INSERT INTO hash_sizes SELECT size, count(*) FROM files WHERE is_dir = 0 AND size >= " + minimum +
           " GROUP BY size;\n"
           "INSERT INTO hash_waiting SELECT drive_id, count(*) FROM files\n"
           "WHERE is_dir = 0 AND pkg = 0 AND hash IS NULL AND size >= " + minimum +
           " AND size IN (SELECT size FROM hash_sizes WHERE files > 1)\n"
           "GROUP BY drive_id;\n"
           "CREATE TRIGGER hash_tally_insert AFTER INSERT ON files WHEN " + big("new") + " BEGIN\n" + add("new") + "END;\n"
           "CREATE TRIGGER hash_tally_delete AFTER DELETE ON files WHEN " + big("old") + " BEGIN\n" + take("old") + "END;\n"
           "CREATE TRIGGER hash_tally_update AFTER UPDATE OF drive_id, is_dir, size, pkg, hash ON files\n"
           "WHEN (" + big("old") + " OR " + big("new") + ")\n"
           "  AND (old.drive_id <> new.drive_id OR old.is_dir <> new.is_dir OR old.size <> new.size OR old.pkg <> new.pkg\n"
           "       OR (old.hash IS NULL) <> (new.hash IS NULL)) BEGIN\n" + take("old") + add("new") + "END;\n";
}

} // namespace

std::string WorkCounts::migrationSQL() {
    return fileTally() + hashTally() +
           // A removed drive takes its counts along, whichever order its files go in.
           "CREATE TRIGGER work_counts_drive_delete AFTER DELETE ON drives BEGIN\n"
           "  DELETE FROM file_tally WHERE drive_id = old.id;\n"
           "  DELETE FROM hash_waiting WHERE drive_id = old.id;\n"
           "END;\n";
}

std::int64_t WorkCounts::todoOf(int thumb, int text, int ocr, int tags, int vec, int scene, int speech, int meta,
                               int faces) {
    // The bits of todo() above, in the same order.
    return std::int64_t(thumb == 0) | std::int64_t(text == 0) << 1 | std::int64_t(ocr == 0) << 2 |
           std::int64_t(tags == 0) << 3 | std::int64_t(vec == 0) << 4 | std::int64_t(scene == 0) << 5 |
           std::int64_t(speech == 0) << 6 | std::int64_t(meta == 0) << 7 | std::int64_t(faces == 0) << 8 |
           std::int64_t(faces == 3) << 9;
}

void WorkCounts::addToTally(Connection& db, std::int64_t driveId, bool isDir, std::string_view kind, std::int64_t todo,
                            std::int64_t files, std::int64_t bytes) {
    db.execute("INSERT INTO file_tally(drive_id, is_dir, kind, todo, files, bytes) VALUES (?, ?, ?, ?, ?, ?)\n"
               "ON CONFLICT(drive_id, is_dir, kind, todo) DO UPDATE SET files = files + excluded.files, "
               "bytes = bytes + excluded.bytes",
               {driveId, isDir, kind, todo, files, bytes});
}

void WorkCounts::countInsertedSizes(Connection& db, std::int64_t afterId) {
    const std::string minimum = std::to_string(DuplicatePolicy::minimumSize);
    // Of a size that ends up with two files or more, every new file that waits is counted,
    // and so is a file that was alone at its size before, once it has company and if it waits.
    // Read before the sizes below count the new files.
    // The new rows are read by their ids ("+" keeps the size index, which holds every drive's
    // large files, out of it), and the file alone at a size by the size index.
    db.execute("WITH new AS (SELECT drive_id, size, pkg = 0 AND hash IS NULL AS waits FROM files\n"
               "             WHERE id > ?1 AND +is_dir = 0 AND +size >= " + minimum + "),\n"
               "sizes AS (SELECT size, count(*) AS added, coalesce((SELECT files FROM hash_sizes h\n"
               "          WHERE h.size = new.size), 0) AS before FROM new GROUP BY size),\n"
               "counted AS (SELECT drive_id FROM new JOIN sizes USING (size) WHERE waits AND before + added >= 2\n"
               "            UNION ALL\n"
               "            SELECT (SELECT f.drive_id FROM files f WHERE f.size = sizes.size AND f.is_dir = 0\n"
               "                    AND f.id <= ?1 AND f.pkg = 0 AND f.hash IS NULL) AS drive_id\n"
               "            FROM sizes WHERE before = 1)\n"
               "INSERT INTO hash_waiting(drive_id, files) SELECT drive_id, count(*) FROM counted\n"
               "WHERE drive_id IS NOT NULL\n"
               "GROUP BY drive_id ON CONFLICT(drive_id) DO UPDATE SET files = files + excluded.files",
               {afterId});
    db.execute("INSERT INTO hash_sizes(size, files) SELECT size, count(*) FROM files\n"
               "WHERE id > ? AND +is_dir = 0 AND +size >= " + minimum + " GROUP BY size\n"
               "ON CONFLICT(size) DO UPDATE SET files = files + excluded.files",
               {afterId});
}

} // namespace pebblenook

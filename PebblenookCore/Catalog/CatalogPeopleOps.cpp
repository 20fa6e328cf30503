/*
 * Lets the catalog name, confirm, reject, undo, rename, merge, hide and remove people and their
 * faces, each change made inside one write of the pool. Anonymous helpers find a person by a
 * case-insensitive name key, find or create a person, fold one person into another, and recognize
 * face crop files. Several methods call sort on the affected person once their write has finished,
 * and some take a resort flag so a caller can leave that sort for later. State 1 is what
 * confirmation writes, state 0 marks an open face, and face_rejects records which person a face
 * was said not to be.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Faces/PersonName.hpp"
#include "PebblenookCore/Platform/FolderCleanup.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace pebblenook {

namespace {

// The first person other than `except` whose non-empty name matches `name` without regard to case.
std::optional<std::int64_t> personNamed(Connection& db, const std::string& name, std::optional<std::int64_t> except) {
    // An empty name matches nobody, so personId always inserts a fresh row for it.
    if (name.empty()) return std::nullopt;
    // The key is computed once and compared with each row's key; rows come in id order, so the
    // lowest matching id wins.
    const auto key = PersonName::matchKey(name);
    std::optional<std::int64_t> found;
    db.forEach("SELECT id, name FROM people WHERE name <> '' ORDER BY id", {}, [&](const Row& row) {
        const auto id = row.get<std::int64_t>("id");
        // When except is empty the comparison never holds, so no row is skipped; after a match,
        // the id is kept and false is returned so the walk stops there.
        if (id == except || PersonName::matchKey(row.get<std::string>("name")) != key) return true;
        found = id;
        return false;
    });
    return found;
}

// The person of that name, unhidden, or a new one; an empty name always makes a new one.
std::int64_t personId(Connection& db, std::string_view named) {
    // Trimming first makes " Ann " and "Ann" find the same person, and the stored name has no
    // outer spaces.
    const auto name = PersonName::trimmed(named);
    if (const auto existing = personNamed(db, name, std::nullopt)) {
        // Naming faces after a hidden person shows that person again instead of creating a second
        // one.
        db.execute("UPDATE people SET hidden = 0 WHERE id = ?", {*existing});
        return *existing;
    }
    db.execute("INSERT INTO people(name, created) VALUES (?, ?)", {name, secondsSince1970(currentDate())});
    // Read on the same connection inside the same write, so it is the id of the row just inserted.
    return db.lastInsertRowId();
}

// Moves every face and rejection of one person to another and deletes the first;
// a rejection both had stays once, with the kept person.
void mergePeople(Connection& db, std::int64_t from, std::int64_t into) {
    // Faces move first, then rejections, and only then is the row deleted.
    db.execute("UPDATE faces SET person_id = ? WHERE person_id = ?", {into, from});
    db.execute("UPDATE OR IGNORE face_rejects SET person_id = ? WHERE person_id = ?", {into, from});
    db.execute("DELETE FROM people WHERE id = ?", {from});
}

// Crops are named by face id, and the JPEG writer leaves "<id>.jpg.part..." when cut short.
bool isCropFile(std::string_view name) {
    // Points past the leading run of ASCII digits: "42.jpg" leaves ".jpg" (a crop), "42.jpg.part3"
    // also counts, ".jpg" has no digits and "42.png" has the wrong rest.
    const auto digits = std::find_if_not(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (digits == name.begin()) return false;
    const std::string_view rest(digits, name.end());
    return rest == ".jpg" || rest.starts_with(".jpg.part");
}

} // namespace

// Only faces of the cluster with no person yet are taken; each becomes confirmed with its score
// and cluster cleared, and the sort runs after the write so it sees them.
std::int64_t Catalog::nameGroup(std::int64_t group, std::string_view name) {
    const auto person = pool_->write([&](Connection& db) {
        const auto id = personId(db, name);
        db.execute("UPDATE faces SET person_id = ?, state = 1, score = NULL, cluster = NULL WHERE cluster = ? AND "
                   "person_id IS NULL",
                   {id, group});
        return id;
    });
    sort(person);
    return person;
}

std::int64_t Catalog::nameFaces(std::span<const std::int64_t> faces, std::string_view name) {
    // confirm is told not to sort, since the sort below runs once either way.
    const auto person = pool_->write([&](Connection& db) { return personId(db, name); });
    confirm(faces, person, false);
    sort(person);
    return person;
}

// Dropping this person's earlier rejection of the face keeps it from being both confirmed and
// rejected for the same person.
void Catalog::confirm(std::span<const std::int64_t> faces, std::int64_t personId, bool resort) {
    pool_->write([&](Connection& db) {
        for (const auto face : faces) {
            db.execute("UPDATE faces SET person_id = ?, state = 1, score = NULL, cluster = NULL WHERE id = ?",
                       {personId, face});
            db.execute("DELETE FROM face_rejects WHERE face_id = ? AND person_id = ?", {face, personId});
        }
    });
    if (resort) sort(personId);
}

// The set collects each person once, so a person behind many faces is sorted once.
void Catalog::confirmSuggestions(std::span<const std::int64_t> faces, bool resort) {
    std::set<std::int64_t> answered;
    pool_->write([&](Connection& db) {
        for (const auto face : faces) {
            if (const auto person = db.fetchScalar<std::int64_t>("SELECT person_id FROM faces WHERE id = ?", {face})) {
                answered.insert(*person);
            }
            // Faces with no suggested person are left as they were.
            db.execute("UPDATE faces SET state = 1, score = NULL WHERE id = ? AND person_id IS NOT NULL", {face});
        }
    });
    if (resort) {
        for (const auto person : answered) sort(person);
    }
}

// Faces with no person are skipped; each other face gets a rejection, so its person is no longer
// suggested, and becomes open in a cluster of its own id.
void Catalog::reject(std::span<const std::int64_t> faces, bool resort) {
    std::set<std::int64_t> answered;
    pool_->write([&](Connection& db) {
        for (const auto face : faces) {
            const auto person = db.fetchScalar<std::int64_t>("SELECT person_id FROM faces WHERE id = ?", {face});
            if (!person) continue;
            answered.insert(*person);
            // OR IGNORE keeps a single rejection when the same face is rejected twice.
            db.execute("INSERT OR IGNORE INTO face_rejects(face_id, person_id) VALUES (?, ?)", {face, *person});
            db.execute("UPDATE faces SET person_id = NULL, state = 0, score = NULL, cluster = ? WHERE id = ?",
                       {face, face});
        }
    });
    if (resort) {
        for (const auto person : answered) sort(person);
    }
}

// Undoing a yes returns the face to open only if it is still this person's and confirmed; undoing
// a no restores the face as an open suggestion only when a rejection row was actually deleted and
// the face is still unnamed.
void Catalog::undoAnswers(std::span<const std::int64_t> faces, std::int64_t personId, bool wasYes, bool resort) {
    pool_->write([&](Connection& db) {
        for (const auto face : faces) {
            if (wasYes) {
                db.execute("UPDATE faces SET state = 0, score = NULL WHERE id = ? AND person_id = ? AND state = 1",
                           {face, personId});
            } else if (db.execute("DELETE FROM face_rejects WHERE face_id = ? AND person_id = ?", {face, personId}) > 0) {
                db.execute("UPDATE faces SET person_id = ?, state = 0, score = NULL, cluster = NULL WHERE id = ? AND "
                           "person_id IS NULL",
                           {personId, face});
            }
        }
    });
    if (resort) sort(personId);
}

// When another person already has the name, ignoring case, this person is merged into that one and
// personId no longer exists afterwards.
void Catalog::rename(std::int64_t personId, std::string_view to) {
    const auto name = PersonName::trimmed(to);
    pool_->write([&](Connection& db) {
        if (const auto other = personNamed(db, name, personId)) {
            mergePeople(db, personId, *other);
            return;
        }
        db.execute("UPDATE people SET name = ? WHERE id = ?", {name, personId});
    });
}

// Merging a person into itself would move its rows onto itself and then delete it.
void Catalog::merge(std::int64_t personId, std::int64_t into) {
    if (personId == into) return;
    pool_->write([&](Connection& db) { mergePeople(db, personId, into); });
}

void Catalog::setHidden(bool hidden, std::int64_t personId) {
    pool_->write([&](Connection& db) { db.execute("UPDATE people SET hidden = ? WHERE id = ?", {hidden, personId}); });
}

// A new hidden, nameless person takes the cluster's unnamed faces as confirmed, so they no longer
// sit unnamed in the cluster.
void Catalog::hideGroup(std::int64_t group) {
    pool_->write([&](Connection& db) {
        db.execute("INSERT INTO people(name, created, hidden) VALUES ('', ?, 1)", {secondsSince1970(currentDate())});
        const auto person = db.lastInsertRowId();
        db.execute("UPDATE faces SET person_id = ?, state = 1, score = NULL, cluster = NULL WHERE cluster = ? AND "
                   "person_id IS NULL",
                   {person, group});
    });
}

void Catalog::removePerson(std::int64_t id) {
    pool_->write([&](Connection& db) {
        // The lowest confirmed face id, or none when the person has no confirmed face.
        const auto lowest = db.fetchScalar<std::int64_t>("SELECT min(id) FROM faces WHERE person_id = ? AND state = 1", {id});
        // Confirmed faces stay together in one cluster named by that id; the others each get a
        // cluster of their own id. Example: confirmed 7 and 9 and suggested 12 give clusters 7, 7
        // and 12.
        db.execute("UPDATE faces SET cluster = CASE WHEN state = 1 AND ? IS NOT NULL THEN ? ELSE id END, state = 0, "
                   "score = NULL, person_id = NULL WHERE person_id = ?",
                   {lowest, lowest, id});
        db.execute("DELETE FROM people WHERE id = ?", {id});
    });
}

// Rejections go before faces and faces before people; pass_faces is reset to 0 on every non-folder
// image or video row.
void Catalog::deleteAllFaceData() {
    pool_->write([&](Connection& db) {
        // Counted inside the write, so that every store after it sees the new count.
        ++faceDataGeneration_;
        db.execute("DELETE FROM face_rejects");
        db.execute("DELETE FROM faces");
        db.execute("DELETE FROM people");
        db.execute("UPDATE files SET pass_faces = 0 WHERE is_dir = 0 AND kind IN ('video', 'image') AND pass_faces <> 0");
        // Their crops go with the folder below.
        db.execute("DELETE FROM faces_gone");
    });
    // After the write, crop files in the faces folder are deleted, and the in-memory index is
    // reset so the next sort reloads it from the emptied tables.
    platform::FolderCleanup::remove(paths_.faces(), isCropFile);
    faceIndex_.reset();
}

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Database/Connection.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pebblenook {

// Counts of file rows that the database keeps up to date itself, so that the
// outstanding work and a drive's statistics are read from a few dozen rows
// instead of a scan of every file, whichever writer changed the files.
//
// "file_tally": one row per drive, folder flag, kind and set of pass states
// still to do (`todo`), with the number of files and their bytes. The bits of
// `todo`: 1 pass_thumb = 0, 2 pass_text = 0, 4 pass_ocr = 0, 8 pass_tags = 0,
// 16 pass_vec = 0, 32 pass_scene = 0, 64 pass_speech = 0, 128 pass_meta = 0,
// 256 pass_faces = 0, 512 pass_faces = 3.
//
// "hash_sizes": non-folder files at least DuplicatePolicy::minimumSize large, per
// size. "hash_waiting": per drive, the files the duplicate check still has to
// hash: not a package, no hash yet, and of a size another such file shares.
class WorkCounts {
public:
    // Creates the tables and the triggers on files and drives, and counts the rows already there.
    static std::string migrationSQL();
    // The `todo` bits of a row with these pass states.
    static std::int64_t todoOf(int thumb, int text, int ocr, int tags, int vec, int scene, int speech, int meta,
                               int faces);
    // Adds `files` rows of `bytes` in all to a "file_tally" row, as its insert trigger would one by one.
    static void addToTally(Connection& db, std::int64_t driveId, bool isDir, std::string_view kind,
                           std::int64_t todo, std::int64_t files, std::int64_t bytes);
    // Adds to the duplicate counts what the insert triggers would have added, one row after
    // another in id order, for the rows with an id above `afterId`, written with triggers off
    // by the caller in its transaction. Their "file_tally" counts are the caller's to add.
    static void countInsertedSizes(Connection& db, std::int64_t afterId);
};

} // namespace pebblenook

#pragma once

#include "PebblenookCore/Database/Connection.hpp"

#include <cstdint>
#include <string>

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
    // Adds to the counts what the insert triggers would have added, one row after another in
    // id order, for the rows with an id above `afterId`, written with triggers off by the caller
    // in its transaction.
    static void countInserted(Connection& db, std::int64_t afterId);
};

} // namespace pebblenook

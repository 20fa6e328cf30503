/*
 * Defines the eleven pass records, each tying a worker name to its files column, partial index,
 * job clause, mount need, DriveWork counts and shown words; `all` lists them in worker order, and
 * named and withColumn find a record by scanning it. Clauses use files `f` and drives `d`, and
 * several wait on an earlier pass's column being non-zero: meta on thumbnails, embeddings on text,
 * ocr and tags.
 */
#include "PebblenookCore/Catalog/BackgroundPass.hpp"

namespace pebblenook {

// Sizes has no pass column and no counts; it selects files by their pkg values 1 and 3.
const BackgroundPass BackgroundPass::sizes{"sizes", "", "files_todo_pkg", "f.pkg IN (1, 3)", true, nullptr, nullptr, "sizes"};
const BackgroundPass BackgroundPass::thumbnails{"thumbnails", "pass_thumb", "files_todo_thumb", "f.pass_thumb = 0",
                                                true, &DriveWork::thumb, &DriveWork::files, "previews"};
const BackgroundPass BackgroundPass::meta{"meta", "pass_meta", "files_todo_meta",
                                          "f.pass_meta = 0 AND f.pass_thumb <> 0", true, &DriveWork::meta,
                                          &DriveWork::mediaFiles, "camera and format"};
// Hashes has neither column nor clause: its files come from a query of its own, and with no total
// it shows no percentage.
const BackgroundPass BackgroundPass::hashes{"hashes", "", "files_size_hash", "", true, &DriveWork::hashes, nullptr,
                                            "duplicate check"};
const BackgroundPass BackgroundPass::text{"text", "pass_text", "files_todo_text", "f.pass_text = 0", true,
                                          &DriveWork::text, &DriveWork::files, "text in documents"};
const BackgroundPass BackgroundPass::ocr{"ocr", "pass_ocr", "files_todo_ocr",
                                         "f.pass_ocr = 0 AND d.ocr_enabled = 1 AND f.pass_text <> 0", true,
                                         &DriveWork::ocr, &DriveWork::files, "text in images"};
// Tags and embeddings give false for needsMount, so their jobs may come from drives that are not
// mounted.
const BackgroundPass BackgroundPass::tags{"tags", "pass_tags", "files_todo_tags",
                                          "f.pass_tags = 0 AND f.pass_thumb <> 0 AND d.tags_enabled = 1", false,
                                          &DriveWork::tags, &DriveWork::files, "photo and video tags"};
const BackgroundPass BackgroundPass::embeddings{
    "embeddings", "pass_vec", "files_todo_vec",
    "f.pass_vec = 0 AND f.pass_text <> 0 AND f.pass_ocr <> 0 AND f.pass_tags <> 0", false, &DriveWork::vec,
    &DriveWork::files, "search by meaning"};
const BackgroundPass BackgroundPass::scenes{
    "scenes", "pass_scene", "files_todo_scene",
    "f.pass_scene = 0 AND f.kind = 'video' AND (d.tags_enabled = 1 OR d.ocr_enabled = 1)", true, &DriveWork::scenes,
    &DriveWork::videos, "video scenes"};
const BackgroundPass BackgroundPass::speech{"speech", "pass_speech", "files_todo_speech",
                                            "f.pass_speech = 0 AND f.kind IN ('video', 'audio')", true,
                                            &DriveWork::speech, &DriveWork::avFiles, "speech transcripts"};
// The faces pass tries several clauses in turn; this is the one for images of connected drives.
const BackgroundPass BackgroundPass::faces{"faces", "pass_faces", "files_todo_faces",
                                           "f.pass_faces = 0 AND d.faces_enabled = 1 AND f.kind = 'image'", true,
                                           &DriveWork::faces, &DriveWork::mediaFiles, "people"};

const std::array<const BackgroundPass*, 11> BackgroundPass::all = {
    &sizes, &thumbnails, &meta, &hashes, &text, &ocr, &tags, &embeddings, &scenes, &speech, &faces};

// An unknown name gives null.
const BackgroundPass* BackgroundPass::named(std::string_view name) {
    for (const auto* pass : all) {
        if (pass->name == name) return pass;
    }
    return nullptr;
}

const BackgroundPass* BackgroundPass::withColumn(std::string_view column) {
    // Sizes and hashes have an empty column, so an empty argument would match one of them; it
    // gives null instead.
    if (column.empty()) return nullptr;
    for (const auto* pass : all) {
        if (pass->column == column) return pass;
    }
    return nullptr;
}

} // namespace pebblenook

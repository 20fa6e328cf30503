#include "PebblenookCore/Work/TextWorker.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/ZipFixture.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pebblenook::test {
namespace {

class TextWorkerTest : public WorkerFixture {
protected:
    TextWorker worker{catalog};

    std::int64_t addDocument(const std::string& path) {
        const auto id = addFile(drive, path);
        execute("UPDATE files SET pass_text = 0, pass_ocr = 0, pass_vec = 1 WHERE id = ?", {id});
        return id;
    }
    std::int64_t pass(const std::string& column, std::int64_t id) {
        return count("SELECT " + column + " FROM files WHERE id = " + std::to_string(id));
    }
    std::string content(std::int64_t id) {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::string>("SELECT content FROM text WHERE file_id = ?", {id}).value_or("<none>");
        });
    }
    std::set<std::int64_t> matching(const std::string& word) {
        std::set<std::int64_t> ids;
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT rowid FROM fts WHERE fts MATCH ?", {"content:" + word},
                       [&](const Row& row) { ids.insert(row.at<std::int64_t>(0)); });
        });
        return ids;
    }
};

TEST_F(TextWorkerTest, EveryDocumentFormatBecomesSearchable) {
    disk.write("report.pdf", minimalPDF("Zephyrine quarterly figures"));
    writeDocx(onDisk("letter.docx"), {"Dear Zephyrine,", "thank you."});
    writeOdt(onDisk("notes.odt"), {"Notes on Zephyrine"});
    disk.write("page.html", "<html><body><p>About <b>Zephyrine</b></p><script>zephyrinescript()</script></body></html>");
    disk.write("memo.rtf", R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Memo for \b Zephyrine\b0\par})");
    disk.write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nZephyrine speaks\n");
    std::set<std::int64_t> ids;
    for (const auto* name : {"report.pdf", "letter.docx", "notes.odt", "page.html", "memo.rtf", "film.srt"}) {
        ids.insert(addDocument(name));
    }

    EXPECT_EQ(worker.runBatch(16, {}), 6);
    EXPECT_EQ(matching("zephyrine"), ids);
    EXPECT_TRUE(matching("zephyrinescript").empty());
    for (const auto id : ids) {
        EXPECT_EQ(pass("pass_text", id), 1);
        EXPECT_EQ(pass("pass_vec", id), 0);
    }
    EXPECT_EQ(worker.runBatch(16, {}), 0);
}

TEST_F(TextWorkerTest, APdfWithMoreThanTwoHundredCharactersIsNotReadByOCR) {
    // Wide pages, so that the line is not cut by the page's edge.
    disk.write("exact.pdf", textPDF({std::string(200, 'x')}, 3000));
    disk.write("more.pdf", textPDF({std::string(201, 'x')}, 3000));
    disk.write("scan.pdf", textPDF({""}));
    const auto exact = addDocument("exact.pdf");
    const auto more = addDocument("more.pdf");
    const auto scan = addDocument("scan.pdf");
    EXPECT_EQ(worker.runBatch(16, {}), 3);
    EXPECT_EQ(content(exact), std::string(200, 'x'));
    EXPECT_EQ(pass("pass_ocr", exact), 0);
    EXPECT_EQ(content(more), std::string(201, 'x'));
    EXPECT_EQ(pass("pass_ocr", more), 2);
    // A scan has no text of its own: the OCR pass reads it.
    EXPECT_EQ(pass("pass_text", scan), 2);
    EXPECT_EQ(pass("pass_ocr", scan), 0);
    EXPECT_EQ(content(scan), "<none>");
}

TEST_F(TextWorkerTest, AChangedFileReadAgainReplacesItsText) {
    disk.write("draft.txt", "first version");
    const auto id = addDocument("draft.txt");
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    disk.write("draft.txt", "second version");
    execute("UPDATE files SET pass_text = 0 WHERE id = ?", {id});
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(content(id), "second version");
    EXPECT_TRUE(matching("first").empty());
}

TEST_F(TextWorkerTest, AMegabyteOfAccentsCutInsideACharacterKeepsThem) {
    // 262144 bytes are read: after one "a" that cut falls inside an "é".
    std::string text = "a";
    while (text.size() < 1'000'000) text += "\u00e9";
    disk.write("accents.txt", text);
    const auto id = addDocument("accents.txt");
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    std::string expected = "a";
    for (int i = 1; i < TextWorker::defaultMaxChars; ++i) expected += "\u00e9";
    EXPECT_EQ(content(id), expected);
}

TEST_F(TextWorkerTest, AFileGoneFromAPresentDriveIsDoneAndAMissingDriveWaits) {
    const auto gone = addDocument("deleted.txt");
    const auto empty = addDocument("blank.txt");
    disk.write("blank.txt", "  \n\t ");
    EXPECT_EQ(worker.runBatch(16, {}), 2);
    EXPECT_EQ(pass("pass_text", gone), 2);
    EXPECT_EQ(pass("pass_text", empty), 2);
    EXPECT_EQ(content(empty), "<none>");

    const auto later = addDocument("later.txt");
    std::filesystem::remove_all(disk.path());
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(pass("pass_text", later), 0);
}

} // namespace
} // namespace pebblenook::test

#include "PebblenookCore/Catalog/UnicodeText.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pebblenook::test {
namespace {

class CatalogText : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Disk", true, "/media/disk");
    std::int64_t file = addFile(drive, "scan.pdf");

    std::string content() {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::string>("SELECT content FROM text WHERE file_id = ?", {file}).value_or("<none>");
        });
    }
    std::string indexed() {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::string>("SELECT content FROM fts WHERE rowid = ?", {file}).value_or("<none>");
        });
    }
    std::int64_t scalar(const std::string& sql) {
        return catalog->pool().read(
            [&](Connection& db) { return db.fetchScalar<std::int64_t>(sql, {file}).value_or(-1); });
    }
};

TEST_F(CatalogText, EachSourceReplacesItsOwnPartAndTheContentJoinsBoth) {
    execute("UPDATE files SET pass_vec = 1 WHERE id = ?", {file});
    catalog->storeText(fileRow(file), "Invoice total", "native", "pass_text");
    EXPECT_EQ(content(), "Invoice total");
    EXPECT_EQ(scalar("SELECT pass_text FROM files WHERE id = ?"), 1);
    EXPECT_EQ(scalar("SELECT pass_vec FROM files WHERE id = ?"), 0);

    catalog->storeText(fileRow(file), "INVOICE 4711", "ocr", "pass_ocr");
    EXPECT_EQ(content(), "Invoice total\nINVOICE 4711");
    EXPECT_EQ(indexed(), "Invoice total\nINVOICE 4711");
    EXPECT_EQ(scalar("SELECT pass_ocr FROM files WHERE id = ?"), 1);

    // Reading a changed file again replaces its part instead of growing the text.
    catalog->storeText(fileRow(file), "Invoice total, revised", "native", "pass_text");
    catalog->storeText(fileRow(file), "INVOICE 4711", "ocr", "pass_ocr");
    EXPECT_EQ(content(), "Invoice total, revised\nINVOICE 4711");
    EXPECT_EQ(indexed(), content());
    EXPECT_EQ(scalar("SELECT chars FROM text WHERE file_id = ?"), graphemeCount(content()));
}

TEST_F(CatalogText, NoTextMarksThePassAndKeepsWhatIsStored) {
    catalog->storeText(fileRow(file), "kept", "native", "pass_text");
    catalog->storeText(fileRow(file), std::nullopt, "ocr", "pass_ocr");
    catalog->storeText(fileRow(file), std::string(), "native", "pass_text");
    EXPECT_EQ(content(), "kept");
    EXPECT_EQ(scalar("SELECT pass_ocr FROM files WHERE id = ?"), 2);
    EXPECT_EQ(scalar("SELECT pass_text FROM files WHERE id = ?"), 2);
}

TEST_F(CatalogText, OnlyTheTextPassColumnsAndSourcesAreTaken) {
    EXPECT_THROW(catalog->storeText(fileRow(file), "x", "native", "pass_tags = 0, name"), std::invalid_argument);
    EXPECT_THROW(catalog->storeText(fileRow(file), "x", "speech", "pass_text"), std::invalid_argument);
    EXPECT_EQ(content(), "<none>");
}

TEST(GraphemeCount, CountsWhatAReaderSees) {
    EXPECT_EQ(graphemeCount(""), 0);
    EXPECT_EQ(graphemeCount("abc"), 3);
    EXPECT_EQ(graphemeCount("e\xCC\x81t\xC3\xA9"), 3);  // e + combining acute, t, precomposed e-acute
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1);  // thumbs up with a skin tone
}

} // namespace
} // namespace pebblenook::test

/*
 * Checks that the database's lower() folds non-ASCII letters as well as ASCII, on both reader and
 * writer connections, and that LIKE then matches lower-cased user text.
 */
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

class UnicodeLowerTest : public test::CatalogFixture {
protected:
    // Runs SELECT lower(?) on a reader connection, or on the writer when onWriter is set. This way
    // both kinds of connection are shown to carry the same function.
    std::optional<std::string> lower(DatabaseValue value, bool onWriter = false) {
        const auto body = [&](Connection& db) { return db.fetchScalar<std::string>("SELECT lower(?)", {value}); };
        return onWriter ? catalog->pool().write(body) : catalog->pool().read(body);
    }
};

TEST_F(UnicodeLowerTest, FoldsEveryLetterOnReadersAndTheWriter) {
    EXPECT_EQ(lower("ÜBER Straße ΣΟΦΙΑ"), "über straße σοφια");
    EXPECT_EQ(lower("ÜBER", true), "über");
    EXPECT_EQ(lower("Plain ASCII-42"), "plain ascii-42");
    EXPECT_EQ(lower(""), "");
    // NULL in gives no value out, and the number 12 is lowered as its text.
    EXPECT_EQ(lower(nullptr), std::nullopt);
    EXPECT_EQ(lower(12), "12");
}

TEST_F(UnicodeLowerTest, LikeMeetsLowerCasedUserText) {
    const auto drive = addDrive("D");
    const auto id = addFile(drive, "ÜBER/Öl.mov");
    addFile(drive, "other/x.mov");
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE lower(path) LIKE '%über%'"), 1);
    EXPECT_EQ(count("SELECT id FROM files WHERE lower(name) LIKE '%öl%'"), id);
}

} // namespace

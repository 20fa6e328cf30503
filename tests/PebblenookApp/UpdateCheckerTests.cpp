/*
 * Tests UpdateChecker: its number-by-number version comparison, the feed parser, the rule that
 * automatic checks need a feed, and a real background check against a local HTTPS test server. The
 * parser accepts only a JSON object with a usable version and an https page. check() builds a
 * fresh checker per call from the server's URL and CA file, starts check(false) and waits on the
 * checked signal. The first argument of that signal is the release found, if any, and the second
 * an error text.
 */
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/TempDirectory.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {
namespace {

using app::UpdateChecker;

// Parts compare as numbers: 1.10 beats 1.9 because 10 > 9, not by text order. 1.4 is not newer
// than 1.4.0, and 1.4-beta is not taken as newer than 1.4.
TEST(UpdateChecker, VersionsCompareNumberByNumber) {
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true}, {"1.9", "1.10", false}, {"1.4", "1.4.0", false}, {"1.4.1", "1.4", true},
        {"2", "1.99.99", true}, {"0.1.0", "0.1.0", false}, {"1.4-beta", "1.4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateChecker::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdateChecker, OnlyAFeedNamingAWebPageIsAccepted) {
    const auto release = UpdateChecker::parseFeed(R"({"version": "1.5", "url": "https://example.org/get"})");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.5");
    EXPECT_EQ(release->page, QUrl("https://example.org/get"));
    // Refused feeds: a file URL, plain http, an empty version, the version v1, a JSON array, text
    // that isn't JSON, and empty text.
    for (const char* feed : {R"({"version": "1.5", "url": "file:///bin/sh"})", R"({"version": "1.5", "url": "http://example.org/"})",
                             R"({"version": "", "url": "https://example.org/"})", R"({"version": "v1", "url": "https://x.org/"})",
                             R"(["1.5"])", "not json", ""}) {
        EXPECT_EQ(UpdateChecker::parseFeed(feed), std::nullopt) << feed;
    }
}

// Without a feed, setAutomaticChecks(true) leaves automatic checks off; a checker built with a
// feed starts with them on.
TEST(UpdateChecker, WithoutAFeedAutomaticChecksAreOffWhateverWasChosen) {
    UpdateChecker::Options options;
    options.version = "1.4";
    UpdateChecker checker(options);
    EXPECT_FALSE(checker.hasFeed());
    checker.setAutomaticChecks(true);
    EXPECT_FALSE(checker.automaticChecks());
    options.feed = "https://example.org/feed.json";
    EXPECT_TRUE(UpdateChecker(options).automaticChecks()) << "on by default with a feed";
}

class UpdateFeedTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-updates"};
    HttpsServer server{dir.path()};

    // One background check of `path` on the test server by a build of `version`.
    QList<QVariant> check(const std::string& path, const std::string& version) {
        UpdateChecker::Options options;
        options.feed = server.url(path);
        options.caFile = server.caFile();
        options.version = version;
        UpdateChecker checker(options);
        QSignalSpy checked(&checker, &UpdateChecker::checked);
        checker.check(false);
        // wait runs the event loop for up to 30 seconds. On a timeout the spy is empty and an
        // empty list comes back, which fails the size checks in the tests.
        EXPECT_TRUE(checked.wait(30000));
        return checked.isEmpty() ? QList<QVariant>() : checked.takeFirst();
    }
};

TEST_F(UpdateFeedTest, ANewerReleaseIsFoundAndAFailedReadSaysWhy) {
    std::ofstream(server.root() / "feed.json") << R"({"version": "1.5.0", "url": "https://example.org/pebblenook"})";
    std::ofstream(server.root() / "bad.json") << "<html>";

    // Files written to the server root are served under /files/; a release newer than 1.4 comes
    // back with an empty error text.
    const auto newer = check("/files/feed.json", "1.4");
    ASSERT_EQ(newer.size(), 3);
    const auto release = newer[0].value<std::optional<UpdateChecker::Release>>();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.5.0");
    EXPECT_TRUE(newer[1].toString().isEmpty());

    // The same feed checked by a 1.5 build gives no release and no error: up to date is not a
    // failure.
    const auto current = check("/files/feed.json", "1.5");
    ASSERT_EQ(current.size(), 3);
    EXPECT_FALSE(current[0].value<std::optional<UpdateChecker::Release>>());
    EXPECT_TRUE(current[1].toString().isEmpty()) << "up to date";

    // A body that isn't JSON and a path outside /files/ both end with no release and a non-empty
    // reason.
    for (const char* path : {"/files/bad.json", "/404/feed.json"}) {
        const auto failed = check(path, "1.4");
        ASSERT_EQ(failed.size(), 3) << path;
        EXPECT_FALSE(failed[0].value<std::optional<UpdateChecker::Release>>()) << path;
        EXPECT_FALSE(failed[1].toString().isEmpty()) << path;
    }
}

} // namespace
} // namespace pebblenook::test

#include "Pebblenook/DevTools/PanelSelfTest.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::PanelSelfTest;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PanelSelfTest, OnlyTheExactWordStartsARunAndNeverInScreenshotMode) {
    EXPECT_TRUE(PanelSelfTest::requested("panel", false));
    for (const char* value : {"Panel", "PANEL", "panel ", " panel", "", "1"}) {
        EXPECT_FALSE(PanelSelfTest::requested(value, false)) << '"' << value << '"';
    }
    EXPECT_FALSE(PanelSelfTest::requested(nullptr, false));
    EXPECT_FALSE(PanelSelfTest::requested("panel", true));
}

TEST(PanelSelfTest, TheFileHoldsTheLinesWithoutAFinalLineFeedAndReplacesALink) {
    TempDirectory dir("pebblenook-selftest");
    const auto victim = dir.write("victim.txt", "keep me");
    const auto output = dir / "result.txt";
    std::filesystem::create_symlink(victim, output);
    ASSERT_TRUE(PanelSelfTest::write({"PASS  one", "FAIL  two"}, output));
    EXPECT_EQ(readFile(output), "PASS  one\nFAIL  two");
    EXPECT_FALSE(std::filesystem::is_symlink(output));
    EXPECT_EQ(readFile(victim), "keep me") << "the link was not followed";
    ASSERT_TRUE(PanelSelfTest::write({"PASS  again"}, output));
    EXPECT_EQ(readFile(output), "PASS  again");
    EXPECT_FALSE(PanelSelfTest::write({"PASS  x"}, dir / "missing" / "result.txt"));
}

} // namespace
} // namespace pebblenook::test

/*
 * Checks that standardWorkers gives its workers in the order of BackgroundPass::all. The first
 * four names and the last are fixed, and scenes must appear somewhere.
 */
#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pebblenook::test {
namespace {

class StandardWorkers : public CatalogFixture {};

TEST_F(StandardWorkers, FollowTheLoopsFixedOrderOncePerPass) {
    std::vector<std::string> names;
    for (const auto& worker : standardWorkers(catalog)) names.push_back(worker->name());
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "sizes");
    EXPECT_EQ(names[1], "thumbnails");
    EXPECT_EQ(names[2], "meta");
    EXPECT_EQ(names[3], "hashes");
    EXPECT_EQ(names.back(), "faces");
    EXPECT_NE(std::find(names.begin(), names.end(), "scenes"), names.end());
    // Each name is searched for from one past the previous match, so a repeated name or one out of
    // order is not found and the test fails.
    std::size_t position = 0;
    for (const auto& name : names) {
        const auto found = std::find_if(BackgroundPass::all.begin() + std::ptrdiff_t(position), BackgroundPass::all.end(),
                                        [&](const BackgroundPass* pass) { return pass->name == name; });
        ASSERT_NE(found, BackgroundPass::all.end()) << name << " is out of order or unknown";
        position = std::size_t(found - BackgroundPass::all.begin()) + 1;
    }
}

} // namespace
} // namespace pebblenook::test

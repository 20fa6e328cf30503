/*
 * Tests RecognizerPool, which is built with a number of engines and lends them through take(level,
 * optional stop token) as leases that give the engine back when they are reset. The checks are: a
 * take blocks while every engine is lent and then gets the very engine handed back; a stop ends a
 * waiting take with nothing, and no engine is lost; and one engine serves both levels in turn.
 */
#include "PebblenookCore/Work/RecognizerPool.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace pebblenook::test {
namespace {

using Level = platform::TextRecognizer::Level;

TEST(RecognizerPool, LendsAtMostItsEnginesAndAWaitingTakeGetsTheOneGivenBack) {
    RecognizerPool pool(2);
    auto first = pool.take(Level::Accurate);
    auto second = pool.take(Level::Fast);
    ASSERT_TRUE(first && second);
    EXPECT_NE(&**first, &**second);
    EXPECT_EQ(pool.engines(), 2u);

    const auto* given = &**first;
    // Both engines are lent, so this take on another thread waits; resetting first must hand it
    // that same engine, and no third engine is made.
    auto waiting = std::async(std::launch::async, [&] {
        auto third = pool.take(Level::Fast);
        return third ? &**third : nullptr;
    });
    first.reset();
    EXPECT_EQ(waiting.get(), given);
    EXPECT_EQ(pool.engines(), 2u);
}

TEST(RecognizerPool, AWaitingTakeGivesUpOnStopAndTheEngineStaysForTheNext) {
    RecognizerPool pool(1);
    auto held = pool.take(Level::Accurate);
    ASSERT_TRUE(held);
    const auto* engine = &**held;
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return pool.take(Level::Accurate, stop.get_token()).has_value(); });
    // Whether the stop lands before or during the wait, the take returns empty.
    stop.request_stop();
    EXPECT_FALSE(waiting.get());
    // A stopped caller takes nothing: the pool's one engine is not lost to it.
    EXPECT_FALSE(pool.take(Level::Accurate, stop.get_token()));
    held.reset();
    const auto next = pool.take(Level::Accurate);
    ASSERT_TRUE(next);
    EXPECT_EQ(&**next, engine);
    EXPECT_EQ(pool.engines(), 1u);
}

TEST(RecognizerPool, OneEngineReadsAtEitherLevelInTurn) {
    const TempDirectory folder;
    const auto picture = printedText(folder.path(), "INVOICE 4711");
    RecognizerPool pool(1);
    // Switching levels on the one engine must not make the pool add another; engines() stays 1.
    for (const auto level : {Level::Accurate, Level::Fast, Level::Accurate}) {
        const auto lease = pool.take(level);
        ASSERT_TRUE(lease);
        const auto lines = (*lease)->recognize(picture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "INVOICE 4711");
    }
    EXPECT_EQ(pool.engines(), 1u);
}

} // namespace
} // namespace pebblenook::test

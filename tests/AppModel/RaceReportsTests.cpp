// ThreadSanitizer builds only: the suppressions `make tsan` runs with name the functions of
// Qt's own races, so a race of ours that reaches Qt is still reported. Each case races in a
// child started afresh with the options and suppressions this run has.
#include <QByteArray>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace pebblenook {
namespace {

#if defined(__SANITIZE_THREAD__)
// Another thread writes a buffer that this one then hands to Qt: the relaxed flag orders
// nothing for TSan, so the copy Qt makes races with the writes.
void copyWhatAnotherThreadWrites() {
    static char buffer[4096];
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (auto& c : buffer) c = 'x';
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    const QByteArray copy(buffer, sizeof buffer);
    writer.join();
    std::exit(copy.size() == sizeof buffer ? 0 : 1);
}
#endif

TEST(RaceReports, ABufferOfOursThatQtCoreCopiesWhileAnotherThreadWritesItIsReported) {
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a ThreadSanitizer build's check";
#else
    const char* set = std::getenv("TSAN_OPTIONS");
    const std::string options = set ? set : "";
    if (options.find("suppressions=") == std::string::npos) {
        GTEST_SKIP() << "runs with the suppressions of `make tsan`";
    }
    // The child stops at the first report, with TSan's exit code.
    ::setenv("TSAN_OPTIONS", (options + ":halt_on_error=1:exitcode=66").c_str(), 1);
    const auto style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(copyWhatAnotherThreadWrites(), ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
    GTEST_FLAG_SET(death_test_style, style);
    ::setenv("TSAN_OPTIONS", options.c_str(), 1);
#endif
}

} // namespace
} // namespace pebblenook

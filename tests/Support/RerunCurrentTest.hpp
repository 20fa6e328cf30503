#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pebblenook::test {

// This test program again, as a child process of its own, running only the current test
// with `assignments` ("NAME=value") in its environment, each in place of the variable of
// that name it would inherit; its output goes to `output`. For a case that ends its
// process (an exit, a quit). -1 when it did not start.
pid_t rerunCurrentTest(const std::vector<std::string>& assignments, const std::filesystem::path& output);

// The child's wait status once it ends within `bound`; past it, the child is killed and none.
std::optional<int> awaitChildEnd(pid_t pid, std::chrono::seconds bound);

// A file's whole text; empty when it cannot be read.
std::string fileText(const std::filesystem::path& file);

} // namespace pebblenook::test

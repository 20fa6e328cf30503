#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pebblenook::test {

// Helpers of the tests that mount real file systems. Such tests need root; each
// runs its body in a copy of the test program started under
// `unshare -m --propagation private`, so no mount is visible outside the test.
struct Output {
    int status = -1;
    std::string text;
};

// Runs a program with an argument list (no shell) and collects its standard output.
Output run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
bool available(const std::string& program);
// Skips the current test from inside the namespace, with a reason.
void skipInside(const std::filesystem::path& work, const std::string& why);
// Runs `body` with a work folder inside a private mount namespace, or skips.
void inPrivateNamespace(const std::function<void(const std::filesystem::path&)>& body);

// A loop-attached ext4 image of `bytes` bytes; detached when it goes away.
class LoopImage {
public:
    LoopImage(const std::filesystem::path& work, const std::string& uuid, const std::string& label,
              std::uintmax_t bytes = 32 << 20);
    // An image file of `bytes` bytes, ending in ".img", formatted by `format` (a program and its
    // arguments; the image's path is added last).
    LoopImage(const std::filesystem::path& image, const std::vector<std::string>& format, std::uintmax_t bytes);
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;
    const std::string& device() const { return device_; }

private:
    std::filesystem::path image_;
    std::string device_;
};

} // namespace pebblenook::test

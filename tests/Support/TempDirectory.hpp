#pragma once

#include <filesystem>
#include <string>

namespace pebblenook::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDirectory {
public:
    explicit TempDirectory(const std::string& prefix = "pebblenook-test");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

    // Writes a file (creating its folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& contents = {}) const;

private:
    std::filesystem::path path_;
};

} // namespace pebblenook::test

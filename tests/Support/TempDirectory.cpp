/*
 * Creates a uniquely named folder under the system temporary folder with mkdtemp and keeps its
 * resolved path. On destruction it gives the owner full rights on every folder it can reach, then
 * removes the whole tree. write puts a file, with any missing parent folders, below that path.
 */
#include "Support/TempDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace pebblenook::test {

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Where links lead: a folder picked by hand is taken for where it leads.
    path_ = std::filesystem::canonical(buffer.data());
}

TempDirectory::~TempDirectory() {
    // The destructor never throws: every error lands in ignored, and the walk stops at the first
    // one.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The walk visits only entries below the root, so the root gets its rights here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDirectory::write(const std::filesystem::path& relative, const std::string& contents) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
    // A failed open or write throws with the file's path.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace pebblenook::test

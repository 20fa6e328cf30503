#include "PebblenookCore/Platform/FolderCleanup.hpp"

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pebblenook::platform {

bool FolderCleanup::remove(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view)>& ours) noexcept {
    try {
        FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isOpen()) return errno == ENOENT;

        // Names first, then the deletions, so that the listing never sees its own changes.
        std::vector<std::string> names;
        {
            const int listed = ::dup(fd.get());
            if (listed < 0) return false;
            DIR* dir = ::fdopendir(listed);
            if (!dir) {
                ::close(listed);
                return false;
            }
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name(entry->d_name);
                if (name != "." && name != ".." && ours(name)) names.emplace_back(name);
            }
            ::closedir(dir);
        }
        for (const auto& name : names) {
            struct stat facts {};
            if (::fstatat(fd.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode)) {
                ::unlinkat(fd.get(), name.c_str(), 0);
            }
        }
        // rmdir does not follow a link put in the folder's place meanwhile, and
        // leaves a folder that still holds anything.
        return ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
    } catch (...) {
        return false;
    }
}

} // namespace pebblenook::platform

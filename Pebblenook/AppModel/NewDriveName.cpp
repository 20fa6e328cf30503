/*
 * Picks the name and colour for a folder or disk the user adds. Paths are normalised and lose any
 * trailing separator. They are then matched against the root, the home folder and a volume root,
 * falling back to the last path component. Colours go round Drive::colors from a starting colour
 * until one not yet taken is found.
 */
#include "Pebblenook/AppModel/NewDriveName.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

std::filesystem::path tidy(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename, so "/media/disk/" becomes
    // "/media/disk". The root alone has no relative path and stays "/".
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

QString capitalised(const char* word) {
    QString text = QString::fromUtf8(word);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

QString NewDriveName::lastComponent(const std::filesystem::path& path) {
    const auto normal = tidy(path);
    // The root has no filename, so its whole text is returned.
    return QString::fromStdString(normal.has_filename() ? normal.filename().string() : normal.string());
}

QString NewDriveName::forFolder(const std::filesystem::path& folder, const std::filesystem::path& home,
                                const QString& hostName, bool isVolumeRoot, const std::optional<std::string>& volumeName) {
    const auto chosen = tidy(folder);
    if (chosen == "/") return hostName.isEmpty() ? capitalised(PlatformWords::thisComputer) : hostName;
    // Both sides are tidied, so "/home/a/" and "/home/a" match.
    if (!home.empty() && chosen == tidy(home)) {
        return (hostName.isEmpty() ? capitalised(PlatformWords::computer) : hostName) + QStringLiteral(" — Home");
    }
    if (isVolumeRoot && volumeName && !volumeName->empty()) return QString::fromStdString(*volumeName);
    return lastComponent(chosen);
}

QString NewDriveName::color(bool isVolumeRoot, const std::vector<std::string>& taken) {
    const std::string_view first = isVolumeRoot ? "blue" : "purple";
    const auto& colors = Drive::colors;
    // If the starting colour is missing from Drive::colors, start equals its size, and the modulo
    // starts the search at the first colour.
    const auto start = std::size_t(std::find(colors.begin(), colors.end(), first) - colors.begin());
    for (std::size_t step = 0; step < colors.size(); ++step) {
        const std::string_view candidate = colors[(start + step) % colors.size()];
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
            return QString::fromLatin1(candidate.data(), qsizetype(candidate.size()));
        }
    }
    return QString::fromLatin1(first.data(), qsizetype(first.size()));
}

} // namespace pebblenook::app

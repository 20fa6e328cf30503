#include "Pebblenook/AppModel/NewDriveName.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

namespace pebblenook::app {

namespace {

std::filesystem::path tidy(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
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
    return QString::fromStdString(normal.has_filename() ? normal.filename().string() : normal.string());
}

QString NewDriveName::forFolder(const std::filesystem::path& folder, const std::filesystem::path& home,
                                const QString& hostName, bool isVolumeRoot, const std::optional<std::string>& volumeName) {
    const auto chosen = tidy(folder);
    if (chosen == "/") return hostName.isEmpty() ? capitalised(PlatformWords::thisComputer) : hostName;
    if (!home.empty() && chosen == tidy(home)) {
        return (hostName.isEmpty() ? capitalised(PlatformWords::computer) : hostName) + QStringLiteral(" — Home");
    }
    if (isVolumeRoot && volumeName && !volumeName->empty()) return QString::fromStdString(*volumeName);
    return lastComponent(chosen);
}

QString NewDriveName::color(bool isVolumeRoot) { return isVolumeRoot ? QStringLiteral("blue") : QStringLiteral("purple"); }

} // namespace pebblenook::app

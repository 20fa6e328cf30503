// Placeholders that keep the views building until the commands are written;
// each one moves to its own file when it is implemented.
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

// Every command here returns at once and changes nothing, so the views call them with no effect.
void AppModel::finishOnboarding(const QString&, const QString&) {}
void AppModel::skipOnboarding() {}
void AppModel::resolveAmbiguity(bool, const QString&, const QString&) {}
void AppModel::addFolderOrDisk() {}
void AppModel::addFolder(const std::filesystem::path&) {}
void AppModel::forget(const Drive&) {}
void AppModel::open(const SearchResult&, bool) {}
void AppModel::open(const FileRecord&, bool) {}
// No thumbnail and no frames, so callers get empty results.
std::optional<std::filesystem::path> AppModel::thumbnail(const SearchResult&) const { return std::nullopt; }
std::vector<std::filesystem::path> AppModel::frames(const FileRecord&) const { return {}; }

void AppModel::setFaces(bool) {}
void AppModel::stopFacesDownload() {}
void AppModel::deleteAllFaceData() {}
// An empty optional means no error message to show.
std::optional<QString> AppModel::lookForPeopleFirst(std::int64_t, const std::string&) { return std::nullopt; }
void AppModel::sortPersonSoon(std::int64_t, bool) {}

void AppModel::setSelectNote(std::int64_t, const QString&) {}
void AppModel::moveSelects(const std::vector<int>&, int) {}
void AppModel::exportSelects(SelectsFormat) {}
// Always reports false, and nothing is written to the path.
bool AppModel::exportSelects(SelectsFormat, const std::filesystem::path&) { return false; }
// With no editor reported, openSelectsInEditor below has nothing to open.
bool AppModel::editorInstalled() const { return false; }
void AppModel::openSelectsInEditor() {}
// The callback is never called, so nothing waiting on moments gets a reply.
void AppModel::moments(std::int64_t, const QObject*, std::function<void(std::vector<Moment>)>) {}

} // namespace pebblenook::app

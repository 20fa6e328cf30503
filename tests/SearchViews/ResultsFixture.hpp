#pragma once

#include "LibraryView/LibraryModelFixture.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QSettings>

#include <optional>
#include <string>
#include <vector>

namespace pebblenook::test {

// One hit as the searcher hands it over: a file of `kind` on `drive`.
inline SearchResult hit(std::int64_t id, const std::string& path, FileKind kind, const Drive& drive,
                        std::string why = "filename") {
    FileRecord file;
    file.id = id;
    file.driveId = drive.id;
    file.path = path;
    file.name = path.substr(path.rfind('/') + 1);
    file.kind = kind;
    file.size = 1000 * id;
    return SearchResult(file, drive, 1.0 / double(id), std::move(why));
}

inline Drive driveValue(std::int64_t id, const std::string& name, bool mounted = false) {
    Drive drive;
    drive.id = id;
    drive.name = name;
    drive.isMounted = mounted;
    return drive;
}

// Hits of the given kinds, ids from 1 up, on one drive.
inline std::vector<SearchResult> hits(const std::vector<FileKind>& kinds, const Drive& drive) {
    std::vector<SearchResult> list;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        list.push_back(hit(std::int64_t(i + 1), "Clips/file" + std::to_string(i + 1) + ".bin", kinds[i], drive));
    }
    return list;
}

// The library model with the user defaults in the test's own folder and no layout
// forced by the environment.
class ResultsViewTest : public LibraryModelTest {
protected:
    void SetUp() override {
        LibraryModelTest::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((settingsDir.path()).string()));
        QSettings().clear();
    }

    TempDirectory settingsDir{"results-settings"};
    ScopedEnvironment noForcedLayout{"PEBBLENOOK_RESULTS_LAYOUT", nullptr};
};

} // namespace pebblenook::test

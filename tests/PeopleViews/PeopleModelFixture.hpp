#pragma once

#include "AppSupport/TestWindows.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "PeopleViews/ScopedQtLocale.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pebblenook::test {

// A model on a catalogue of its own in a temporary folder, with no volumes of the
// host and no background loop, and helpers that write drives, files, people and
// faces into that catalogue as the walk and the faces pass would.
class PeopleModelTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the model; with `facesOn` Find people is switched on and the face models
    // count as installed (two empty files: nothing in these tests reads a face).
    void startModel(bool facesOn);
    // Set before startModel: the build names a source for the face models, as a
    // packager's does (the stand-in download only fails; no test here downloads).
    bool facesSource = false;
    // Hands the model, and the views waiting on its reads, every answer due.
    void deliver();

    // A drive row, face finding on; the model's drive list is read again.
    std::int64_t addDrive(const std::string& name, bool mounted);
    // A file row; the kind follows the extension. `passFaces`: 0 still to do,
    // 1 done, 3 done on the stored preview only.
    std::int64_t addFile(std::int64_t driveId, const std::string& path, int passFaces = 1,
                         std::int64_t size = 1000);
    // `count` files named <prefix><n>.<ext> in one write.
    void addFiles(std::int64_t driveId, const std::string& prefix, const std::string& ext, int count, int passFaces);
    // `count` unnamed faces, each alone in a picture of its own and a group of its own.
    void addSingles(std::int64_t driveId, int count);
    std::int64_t addPerson(const std::string& name, bool hidden = false);
    // A face of `fileId`; with a person, confirmed; without, in `cluster`. Faces on
    // one `axis` look alike; faces on two are strangers to each other.
    std::int64_t addFace(std::int64_t fileId, std::optional<std::int64_t> person,
                         std::optional<std::int64_t> cluster = std::nullopt, double quality = 0.5, int axis = 0);
    // Re-reads the model's per-drive work counts.
    void refreshWork();
    std::int64_t count(const std::string& sql);

    ScopedQtLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
    TempDirectory dir{"pebblenook-people-views"};
    CatalogPaths paths{dir.path() / "root"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    TestWindows windows;
    std::unique_ptr<app::AppModel> model;

private:
    int singlesMade_ = 0;
};

} // namespace pebblenook::test

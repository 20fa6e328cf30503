/*
 * Checks that the scheduler asks the speech and faces passes for a batch only when their setting
 * is switched on and their model files are present, while scenes is asked regardless. The cases
 * share one fixture. Each case writes or deletes the two settings, creates or removes the model
 * files, then starts a fresh scheduler whose workers all find nothing, and compares the passes
 * asked in its first cycle.
 */
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Work/FakeWork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {
namespace {

using ::testing::ElementsAreArray;

class SchedulerGates : public CatalogFixture {
protected:
    FakeSysfs sysfs;
    DiagnosticsLog log;
    // Both variables are unset while the fixture lives, so models are looked for only under the
    // catalogue's models folder that speechModels and faceModels fill.
    ScopedEnvironment noSpeechOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    ScopedEnvironment noFacesOverride{"PEBBLENOOK_FACE_MODELS", nullptr};

    // The passes asked for a batch in the first cycle of a fresh loop.
    std::vector<std::string> firstCycle() {
        auto clock = std::make_shared<FakeInstantClock>();
        // The loop parks on its first sleep. Every worker returns 0, so that sleep comes after one
        // idle cycle, and the journal holds just the passes the gates let through.
        auto& parked = clock->parkAt(1);
        Journal journal;
        auto make = [&](const char* name) {
            return std::make_shared<FakeWorker>(name, journal, [](int, std::stop_token, int) { return 0; });
        };
        Scheduler scheduler(catalog, {make("scenes"), make("speech"), make("faces")}, clock,
                            platform::PowerState(sysfs.root()), log.diagnostics);
        scheduler.start();
        EXPECT_TRUE(parked.waitParked());
        return journal.entries();
    }

    void setting(const char* key, std::optional<std::string> value) {
        if (value) {
            catalog->setSetting(key, *value);
        } else {
            // Deleting the row gives the unset (nullopt) case, which differs from the case that
            // stores an empty string.
            catalog->pool().write([&](Connection& db) { db.execute("DELETE FROM settings WHERE key = ?", {key}); });
        }
    }

    void speechModels(bool installed) {
        const auto models = catalog->paths().models();
        std::filesystem::create_directories(models);
        for (const auto& [name, size] : {std::pair{SpeechModel::whisperFile, SpeechModel::whisperBytes},
                                         std::pair{SpeechModel::vadFile, SpeechModel::vadBytes}}) {
            // Files are removed first because all cases share one catalogue, so a model installed
            // by an earlier case would otherwise still be there for the next.
            std::filesystem::remove(models / name);
            if (!installed) continue;
            { std::ofstream(models / name, std::ios::binary); }
            // Each file is given exactly the byte count SpeechModel names for it, though it holds
            // no model data.
            std::filesystem::resize_file(models / name, size);  // sparse: no bytes written
        }
    }

    void faceModels(bool installed) {
        const auto folder = FaceModel::dir(catalog->paths().models());
        std::filesystem::remove_all(folder);
        if (!installed) return;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / FaceModel::detectorFile) << "onnx";
        std::ofstream(folder / FaceModel::recognizerFile) << "onnx";
    }
};

TEST_F(SchedulerGates, SpeechAndFacesRunOnlyWhenSwitchedOnWithTheirModelsInstalled) {
    struct Case {
        std::optional<std::string> speech, faces;
        bool speechInstalled, facesInstalled;
        std::vector<std::string> asked;
    };
    // Of the values tried, only "1" switches a pass on; "true", "" and " 1" leave it off. A pass
    // switched on without its models, or with models but switched off, is not asked.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true, true, {"scenes"}},
        {"true", "0", true, true, {"scenes"}},
        {"", " 1", true, true, {"scenes"}},
        {"1", "1", false, false, {"scenes"}},
        {"1", "1", true, true, {"scenes", "speech", "faces"}},
        {"1", "1", false, true, {"scenes", "faces"}},
        {"0", "1", true, false, {"scenes"}},
    };
    for (const auto& c : cases) {
        setting("speech_enabled", c.speech);
        setting("faces_enabled", c.faces);
        speechModels(c.speechInstalled);
        faceModels(c.facesInstalled);
        EXPECT_THAT(firstCycle(), ElementsAreArray(c.asked))
            << "speech " << c.speech.value_or("(none)") << (c.speechInstalled ? " installed" : "") << ", faces "
            << c.faces.value_or("(none)") << (c.facesInstalled ? " installed" : "");
    }
}

} // namespace
} // namespace pebblenook::test

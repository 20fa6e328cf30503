/*
 * Tests the selects list: reordering, notes, exports to editor formats, hand-off to a desktop
 * editor, and the moments of a clip. Selects are written to the catalogue directly, then read into
 * the model with reloadSelects and waitForReads. The model's calls update both its in-memory list
 * and the stored positions and notes. A RecordingWorkspace takes the model's reveal and open
 * requests as strings, so nothing is launched. The hand-off cases point the XDG variables at the
 * test's own folders, so the desktop's MIME database and default applications come only from what
 * the test writes there.
 */
#include "AppModelFixture.hpp"

#include "AppSupport/RecordingWorkspace.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QCoreApplication>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using app::AppModel;

// Reads the whole file as raw bytes, so an export's exact text can be compared.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts with one drive, "Footage", and a model whose workspace records requests rather
// than carrying them out.
class SelectsTest : public AppModelTest {
protected:
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::unique_ptr<AppModel> model;
    std::int64_t driveId = 0;

    void SetUp() override {
        AppModel::Options chosen = options(true);
        chosen.workspace = workspace;
        model = makeModel(chosen);
        driveId = addDrive(model->catalog(), "Footage");
    }

    // Selects of clips named after the notes, in that order, read into the model.
    std::vector<std::int64_t> addSelects(const std::vector<std::string>& notes) {
        std::vector<std::int64_t> ids;
        for (const auto& note : notes) {
            const std::int64_t file = addFile(model->catalog(), driveId, "clips/" + note + ".mov");
            ids.push_back(model->catalog().addSelect(file, 1, 3, note, ClipMedia()));
        }
        // The selects were added straight to the catalogue. Without this reload the model's list
        // would not contain them.
        model->reloadSelects();
        model->waitForReads();
        return ids;
    }

    std::vector<std::string> notes() const {
        std::vector<std::string> notes;
        for (const Select& select : model->selects()) notes.push_back(select.note);
        return notes;
    }

    // Reads the positions as stored, formatted as "position note", so a test can check the
    // numbering on disk and not only the model's list.
    std::vector<std::string> storedOrder() {
        return model->catalog().pool().read([](Connection& db) {
            std::vector<std::string> rows;
            db.forEach("SELECT position, note FROM selects ORDER BY position", {}, [&](const Row& row) {
                rows.push_back(std::to_string(row.get<std::int64_t>("position")) + " " + row.get<std::string>("note"));
            });
            return rows;
        });
    }
};

TEST_F(SelectsTest, MovingTheFirstOfFourToOffsetThreeStoresPositionsOneToFour) {
    addSelects({"A", "B", "C", "D"});
    // Offset 3 is the gap before D in A B C D. Taking A out and putting it in that gap gives B C A
    // D, stored as positions 1 to 4.
    model->moveSelects({0}, 3);
    EXPECT_EQ(notes(), (std::vector<std::string>{"B", "C", "A", "D"}));
    EXPECT_EQ(storedOrder(), (std::vector<std::string>{"1 B", "2 C", "3 A", "4 D"}));

    // Several at once keep their order; moving to the end goes past the last.
    model->moveSelects({0, 2}, 4);
    // From B C A D, items 0 and 2 are B and A. They go past the last item in that same order,
    // after C and D.
    EXPECT_EQ(notes(), (std::vector<std::string>{"C", "D", "B", "A"}));
    // A, now last, moves to the gap before the first item, giving A C D B.
    model->moveSelects({3}, 0);
    EXPECT_EQ(storedOrder(), (std::vector<std::string>{"1 A", "2 C", "3 D", "4 B"}));
}

TEST_F(SelectsTest, ANoteIsStoredAndShownWithoutAReload) {
    const auto ids = addSelects({"A", "B"});
    // The model's list changes at once. The reload below then shows the note was also written to
    // the catalogue.
    model->setSelectNote(ids[1], "the good take");
    EXPECT_EQ(notes(), (std::vector<std::string>{"A", "the good take"}));
    model->reloadSelects();
    model->waitForReads();
    EXPECT_EQ(notes(), (std::vector<std::string>{"A", "the good take"}));
}

TEST_F(SelectsTest, AnEDLExportWritesTheFileToastsTheCountAndShowsIt) {
    addSelects({"A", "B", "C"});
    const fs::path target = dir.path() / "out" / "Pebblenook Selects.edl";
    fs::create_directories(target.parent_path());
    EXPECT_TRUE(model->exportSelects(SelectsFormat::edl, target));
    EXPECT_TRUE(contents(target).starts_with("TITLE: PEBBLENOOK SELECTS ")) << contents(target);
    EXPECT_EQ(model->toast(), QStringLiteral("Exported 3 selects"));
    // A successful export asks the workspace to reveal the written file, and that is the only
    // request.
    EXPECT_EQ(workspace->requests, std::vector<std::string>{"reveal " + target.string()});
    // Nothing of the temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SelectsTest, OneSelectIsCountedInTheSingular) {
    addSelects({"A"});
    EXPECT_TRUE(model->exportSelects(SelectsFormat::fcpxml, dir.path() / "one.fcpxml"));
    // With one select the count word is singular; with three it was plural.
    EXPECT_EQ(model->toast(), QStringLiteral("Exported 1 select"));
    EXPECT_NE(contents(dir.path() / "one.fcpxml").find("<fcpxml version=\"1.10\">"), std::string::npos);
}

TEST_F(SelectsTest, AFailedWriteSaysWhyAndRevealsNothing) {
    addSelects({"A"});
    // The parent folder does not exist, so the write fails and the call returns false.
    EXPECT_FALSE(model->exportSelects(SelectsFormat::premiere, dir.path() / "missing" / "out.xml"));
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->startsWith("Couldn't export: ")) << model->toast()->toStdString();
    // The reason follows the prefix, so the toast is longer than the prefix alone.
    EXPECT_GT(model->toast()->size(), QStringLiteral("Couldn't export: ").size());
    EXPECT_TRUE(workspace->requests.empty());
}

TEST(SelectsExportDialog, OffersTheFormatsOwnFilesFirst) {
    // Each format's own pattern is listed first, then a catch-all, so a save dialog opens on the
    // format's extension.
    EXPECT_EQ(AppModel::exportFilters(SelectsFormat(SelectsFormat::fcpxml)),
              (QStringList{"Final Cut Pro / DaVinci Resolve (FCPXML) (*.fcpxml)", "All Files (*)"}));
    EXPECT_EQ(AppModel::exportFilters(SelectsFormat(SelectsFormat::premiere)),
              (QStringList{"Premiere Pro (XML) (*.xml)", "All Files (*)"}));
    EXPECT_EQ(AppModel::exportFilters(SelectsFormat(SelectsFormat::edl)),
              (QStringList{"EDL (CMX 3600) (*.edl)", "All Files (*)"}));
}

TEST_F(SelectsTest, NoSelectsExportNothing) {
    // With no selects the call returns false, writes no file and shows no toast.
    EXPECT_FALSE(model->exportSelects(SelectsFormat::edl, dir.path() / "none.edl"));
    EXPECT_FALSE(fs::exists(dir.path() / "none.edl"));
    EXPECT_EQ(model->toast(), std::nullopt);
    model->exportSelects(SelectsFormat::edl);  // shows no dialog: it would block this test
}

// The desktop's MIME database and application list, in folders of the test's own.
class EditorHandOffTest : public SelectsTest {
protected:
    // These two paths are declared before the environment members that use them, so they are set
    // by the time those members are built.
    fs::path data = dir.path() / "xdg-data";
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    ScopedEnvironment dataHome{"XDG_DATA_HOME", data.c_str()};
    // The system-wide data and config folders point at folders that do not exist, so only what the
    // test writes counts.
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (dir.path() / "no-system-data").c_str()};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str()};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (dir.path() / "no-system-config").c_str()};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};

    // Maps *.fcpxml to a MIME type, describes an application, and makes it the default for that
    // type. All three are written under the test's XDG folders.
    void registerEditor() {
        dir.write("xdg-data/mime/globs2", "50:application/x-fcpxml:*.fcpxml\n");
        dir.write("xdg-data/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %f\n");
        dir.write("xdg-config/mimeapps.list", "[Default Applications]\napplication/x-fcpxml=editor.desktop;\n");
    }
};

TEST_F(EditorHandOffTest, WithoutAHandlerNothingIsOfferedOrWritten) {
    addSelects({"A"});
    // Without the registration, no editor is found for the FCPXML type.
    EXPECT_FALSE(model->editorInstalled());
    model->openSelectsInEditor();
    EXPECT_TRUE(workspace->requests.empty());
    // Nothing is written either, not even the private folder's file.
    EXPECT_FALSE(fs::exists(runtimeDir / "pebblenook" / "Pebblenook Selects.fcpxml"));
}

TEST_F(EditorHandOffTest, TheSelectsGoToTheHandlerFromThePrivateFolder) {
    registerEditor();
    EXPECT_TRUE(model->editorInstalled());
    model->openSelectsInEditor();
    // An editor is registered, but with no selects nothing is written or opened.
    EXPECT_TRUE(workspace->requests.empty()) << "no selects, no hand-over";

    addSelects({"A", "B"});
    model->openSelectsInEditor();
    const fs::path handed = runtimeDir / "pebblenook" / "Pebblenook Selects.fcpxml";
    EXPECT_EQ(workspace->requests, std::vector<std::string>{"open " + handed.string()});
    EXPECT_NE(contents(handed).find("<fcpxml version=\"1.10\">"), std::string::npos);
    // The hand-off folder under XDG_RUNTIME_DIR is readable, writable and searchable by its owner
    // only.
    EXPECT_EQ(fs::status(handed.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

class MomentsTest : public AppModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel(options(true));

    // Runs the moments read for one file and waits for it. The expectation also checks that the
    // callback ran, including when the file has no moments.
    std::vector<app::Moment> momentsOf(std::int64_t fileId) {
        std::vector<app::Moment> found;
        bool answered = false;
        model->moments(fileId, model.get(), [&](std::vector<app::Moment> moments, app::ClipScans) {
            found = std::move(moments);
            answered = true;
        });
        model->waitForReads();
        EXPECT_TRUE(answered);
        return found;
    }
};

TEST_F(MomentsTest, SpeechAndScenesAreMergedByTimeSaidFirst) {
    const std::int64_t drive = addDrive(model->catalog(), "Footage");
    const std::int64_t clip = addFile(model->catalog(), drive, "clip.mov");
    model->catalog().pool().write([&](Connection& db) {
        db.execute("INSERT INTO speech (file_id, t0, t1, text) VALUES (?, 4, 6, 'hello there'), (?, 9, 10, '')",
                   {clip, clip});
        db.execute("INSERT INTO scenes (file_id, t, tags, text) VALUES (?, 0, 'beach, sky', ''), "
                   "(?, 4, 'street', 'EXIT\nONLY'), (?, 7, '', '')",
                   {clip, clip, clip});
        return 0;
    });
    using Kind = app::Moment::Kind;
    // Trace: speech at 4 and 9, scenes at 0, 4 and 7. The scene at 7 has no tags and no text, and
    // it does not appear. The silent speech at 9 stays with empty text. At 4 the speech comes
    // before the scene. That scene shows its text, quoted and with the newline joined by " / ", in
    // place of its tags.
    EXPECT_EQ(momentsOf(clip), (std::vector<app::Moment>{
                                   {0, "beach, sky", Kind::scene},
                                   {4, "hello there", Kind::said},
                                   {4, QStringLiteral("\u201CEXIT / ONLY\u201D"), Kind::scene},
                                   {9, "", Kind::said},
                               }));
    // An id with no speech or scene rows still gets an answer: an empty list.
    EXPECT_TRUE(momentsOf(clip + 100).empty());
}

} // namespace
} // namespace pebblenook::test

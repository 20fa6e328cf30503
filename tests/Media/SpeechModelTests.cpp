/*
 * Checks how SpeechModel decides that the speech models are installed in a models folder, and
 * where it looks for the whisper model. Each test starts in a fresh temporary folder with the
 * override variable unset. It then creates, resizes, removes or replaces the two model files, or
 * sets the override variable to an absolute, a relative or an empty path. After each change it
 * reads isInstalled and whisperURL again.
 */
#include "PebblenookCore/Media/SpeechModel.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

// A file of the given size without writing its bytes.
void sparseFile(const fs::path& file, std::uintmax_t size) {
    // The parent folders must exist before the stream can create the file. The inner block closes
    // the stream before resize_file sets the length, so the test gets a file of any size without
    // writing its content.
    fs::create_directories(file.parent_path());
    { std::ofstream(file, std::ios::binary); }
    fs::resize_file(file, size);
}

class SpeechModelFiles : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-models"};
    // A null value removes the variable while the fixture lives, so an override in the shell that
    // runs the tests cannot change the results.
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    // This member is declared after dir, so dir is already built when this initialiser runs;
    // members are initialised in declaration order.
    fs::path models = dir.path() / "models";

    void installBoth() {
        sparseFile(models / SpeechModel::whisperFile, SpeechModel::whisperBytes);
        sparseFile(models / SpeechModel::vadFile, SpeechModel::vadBytes);
    }
};

TEST_F(SpeechModelFiles, InstalledOnlyWithBothFilesAtTheirExactSizes) {
    EXPECT_FALSE(SpeechModel::isInstalled(models));
    installBoth();
    EXPECT_TRUE(SpeechModel::isInstalled(models));

    // Each check breaks one file at a time and restores it afterwards. One byte short on the
    // whisper file fails, one byte over on the VAD file fails, and so does a missing file, so both
    // sizes must match exactly.
    fs::resize_file(models / SpeechModel::whisperFile, SpeechModel::whisperBytes - 1);
    EXPECT_FALSE(SpeechModel::isInstalled(models));
    fs::resize_file(models / SpeechModel::whisperFile, SpeechModel::whisperBytes);
    fs::resize_file(models / SpeechModel::vadFile, SpeechModel::vadBytes + 1);
    EXPECT_FALSE(SpeechModel::isInstalled(models));
    fs::remove(models / SpeechModel::vadFile);
    EXPECT_FALSE(SpeechModel::isInstalled(models));
}

TEST_F(SpeechModelFiles, AFolderWithTheModelsNameIsNotAModel) {
    installBoth();
    fs::remove(models / SpeechModel::whisperFile);
    // The path now exists but is a directory, and that does not count as an installed model.
    fs::create_directories(models / SpeechModel::whisperFile);
    EXPECT_FALSE(SpeechModel::isInstalled(models));
}

// An absolute override is used as given, a relative one is taken inside the models folder, and an
// empty one falls back to the default file. The overridden model passes at 12 bytes but not at 0,
// and the VAD file must still sit in the models folder.
TEST_F(SpeechModelFiles, TheEnvironmentNamesAnotherModelOfAnySizeAboveZero) {
    sparseFile(models / SpeechModel::vadFile, SpeechModel::vadBytes);
    const auto elsewhere = dir.path() / "opt" / "other.bin";
    {
        ScopedEnvironment absolute("PEBBLENOOK_SPEECH_MODEL", elsewhere.c_str());
        EXPECT_EQ(SpeechModel::whisperURL(models), elsewhere);
        EXPECT_FALSE(SpeechModel::isInstalled(models));
        sparseFile(elsewhere, 0);
        EXPECT_FALSE(SpeechModel::isInstalled(models));
        sparseFile(elsewhere, 12);
        EXPECT_TRUE(SpeechModel::isInstalled(models));
        fs::remove(models / SpeechModel::vadFile);  // still needed in the models folder
        EXPECT_FALSE(SpeechModel::isInstalled(models));
    }
    {
        ScopedEnvironment relative("PEBBLENOOK_SPEECH_MODEL", "mine.bin");
        EXPECT_EQ(SpeechModel::whisperURL(models), models / "mine.bin");
    }
    {
        ScopedEnvironment blank("PEBBLENOOK_SPEECH_MODEL", "");
        EXPECT_EQ(SpeechModel::whisperURL(models), models / SpeechModel::whisperFile);
    }
}

} // namespace
} // namespace pebblenook::test

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"

#include "Faces/FaceModelScript.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

// Zip archives of the two tiny models: good, with a "../x" entry, with a link,
// and with models that are not models.
constexpr const char* archiveScript = R"PY(
import stat, zipfile

folder = sys.argv[1]
models = {"faces-v1/face_detector.onnx": detector().SerializeToString(),
          "faces-v1/face_recognizer.onnx": recognizer().SerializeToString()}

def archive(name, files, extra=None):
    with zipfile.ZipFile(folder + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files.items():
            z.writestr(path, data)
        if extra:
            extra(z)

def link(z):
    info = zipfile.ZipInfo("faces-v1/link")
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, "/etc/passwd")

archive("good.zip", models)
archive("dotdot.zip", models, lambda z: z.writestr("../x", b"outside"))
archive("link.zip", models, link)
archive("broken.zip", {path: b"not a model" for path in models})
)PY";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FaceModelDownload : public ::testing::Test {
protected:
    // The archives are made once for the suite: importing onnx takes a while.
    static inline std::unique_ptr<TempDirectory> made;

    static void SetUpTestSuite() {
        made = std::make_unique<TempDirectory>("pebblenook-face-archives");
        std::ofstream(made->path() / "make.py") << faceModelScript << archiveScript;
        const auto run = platform::ChildProcess::run(
            "/usr/bin/python3", {(made->path() / "make.py").string(), made->path().string()}, std::chrono::seconds(120));
        ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->standardError : "python3 did not run");
    }
    static void TearDownTestSuite() { made.reset(); }

    TempDirectory dir{"pebblenook-face-download"};
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};
    ScopedEnvironment noOverride{"PEBBLENOOK_FACE_MODELS", nullptr};
    HttpsServer server{dir.path() / "server"};
    fs::path models = dir.path() / "models";
    fs::path partial = models / FaceModel::partialFile;
    std::vector<int> waits;
    std::vector<double> fractions;

    void SetUp() override {
        for (const auto* name : {"good.zip", "dotdot.zip", "link.zip", "broken.zip"}) {
            fs::copy_file(made->path() / name, server.root() / name);
        }
    }

    std::string good() const { return contents(server.root() / "good.zip"); }

    FaceModel::Options options(const std::string& path) {
        FaceModel::Options options;
        options.archive = ModelFile{"pebblenook-faces-linux-v1.zip", std::int64_t(good().size()),
                                    SpeechModel::sha256(server.root() / "good.zip"), {server.url(path)}};
        options.transfer.caFile = server.caFile();
        options.sleep = [this](std::chrono::seconds wait, std::stop_token) { waits.push_back(int(wait.count())); };
        return options;
    }

    void download(const std::string& path, std::stop_source stop = {}, FaceModel::Detail detail = {}) {
        FaceModel::download(
            models, [this](double fraction) { fractions.push_back(fraction); }, detail, stop.get_token(), options(path));
    }

    void writePartial(const std::string& bytes) {
        fs::create_directories(models);
        std::ofstream(partial, std::ios::binary) << bytes;
    }

    bool leftovers() const {
        for (const auto& entry : fs::recursive_directory_iterator(runtimeDir)) {
            if (entry.path().filename().string().starts_with("pn-")) return true;
        }
        return false;
    }
};

TEST_F(FaceModelDownload, ADroppingConnectionResumesWithRangesUntilTheArchiveIsWhole) {
    writePartial(good().substr(0, 100));
    download("/drop/400/good.zip");

    EXPECT_TRUE(FaceModel::isInstalled(models));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(leftovers());
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0], "/drop/400/good.zip\tbytes=100-");
    EXPECT_EQ(requests[1], "/drop/400/good.zip\tbytes=500-");
    // Every attempt grew the file, so each waited only the short time.
    EXPECT_EQ(waits, std::vector<int>(requests.size() - 1, 2));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_LE(*std::max_element(fractions.begin(), fractions.end() - 1), 0.9);
}

TEST_F(FaceModelDownload, AWholeAnswerStartsThePartialFileOver) {
    writePartial("stale bytes of some other archive");
    download("/whole/good.zip");
    EXPECT_TRUE(FaceModel::isInstalled(models));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/whole/good.zip\tbytes=33-"});
    EXPECT_TRUE(waits.empty());

    // A partial file larger than the archive is dropped before asking.
    FaceModel::remove(models);
    writePartial(good() + "trailing");
    download("/files/good.zip");
    EXPECT_EQ(server.requests().back(), "/files/good.zip\t-");
    EXPECT_TRUE(FaceModel::isInstalled(models));
}

TEST_F(FaceModelDownload, AWholeButWrongPartialIsDeletedAndFetchedAgain) {
    std::string wrong = good();
    wrong[wrong.size() / 2] ^= 0x55;
    writePartial(wrong);
    download("/files/good.zip");
    EXPECT_EQ(waits, std::vector<int>{2});  // one failure without growth
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/files/good.zip\t-"});
    EXPECT_TRUE(FaceModel::isInstalled(models));
}

TEST_F(FaceModelDownload, SixFailuresWithoutGrowthAreLoggedAndWaitLongerEachTime) {
    Diagnostics::shared().attach(dir.path(), "test");
    try {
        download("/404/good.zip");
        FAIL() << "the download did not give up";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::badServerResponse);
    }
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(server.requests().size(), 6u);
    std::istringstream log(contents(dir.path() / Diagnostics::logName));
    int lines = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("face models: " + server.url("/404/good.zip") + " stopped at 0 bytes: ") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 6);
}

TEST_F(FaceModelDownload, AnAnswerLongerThanTheArchiveKeepsNothingAndGivesUp) {
    std::ofstream(server.root() / "big.zip", std::ios::binary) << std::string(8 << 20, 'x');
    auto small = options("/files/big.zip");
    small.archive->bytes = 1000;
    try {
        FaceModel::download(models, {}, {}, {}, small);
        FAIL() << "an answer of 8 MiB was taken for 1000 bytes";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::badServerResponse) << error.what();
    }
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(fs::file_size(partial), 0u);
    EXPECT_FALSE(FaceModel::isInstalled(models));
}

TEST_F(FaceModelDownload, AStoppedDownloadKeepsItsPartialFile) {
    std::stop_source stop;
    try {
        download("/stall/1000/good.zip", stop, [&](const DownloadDetail& detail) {
            EXPECT_EQ(detail.total, std::int64_t(good().size()));
            stop.request_stop();
        });
        FAIL() << "the stop was not seen";
    } catch (const TransferError& error) {
        EXPECT_TRUE(error.cancelled());
    }
    EXPECT_GT(fs::file_size(partial), 0u);
    EXPECT_LE(fs::file_size(partial), 1000u);
    EXPECT_TRUE(waits.empty());
    EXPECT_FALSE(FaceModel::isInstalled(models));
}

TEST_F(FaceModelDownload, InstalledModelsNeedNoRequest) {
    dir.write("models/faces-v1/face_detector.onnx", "d");
    dir.write("models/faces-v1/face_recognizer.onnx", "r");
    download("/files/good.zip");
    EXPECT_EQ(fractions, std::vector<double>{1.0});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FaceModelDownload, UnsafeOrBrokenArchivesInstallNothing) {
    const struct {
        const char* name;
        const char* failure;
    } cases[] = {
        {"dotdot.zip", "dotdot.zip didn't download correctly. Try again."},
        {"link.zip", "link.zip didn't download correctly. Try again."},
        {"broken.zip", "face model face_detector.onnx could not be loaded"},
    };
    for (const auto& [name, failure] : cases) {
        SCOPED_TRACE(name);
        try {
            FaceModel::install(server.root() / name, models, name);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(failure)) << error.what();
        }
        EXPECT_FALSE(fs::exists(FaceModel::dir(models) / FaceModel::detectorFile));
        EXPECT_FALSE(fs::exists(FaceModel::dir(models) / FaceModel::recognizerFile));
        EXPECT_FALSE(fs::exists(runtimeDir / "x"));
        EXPECT_FALSE(leftovers());
    }
    FaceModel::install(server.root() / "good.zip", models, "good.zip");
    EXPECT_TRUE(FaceModel::isInstalled(models));
}

TEST_F(FaceModelDownload, RemovalLeavesWhatTheProgramDidNotInstall) {
    const auto home = dir.path() / "home";
    ScopedEnvironment named("PEBBLENOOK_FACE_MODELS", home.c_str());
    dir.write("home/notes.txt", "mine");
    FaceModel::install(server.root() / "good.zip", models, "good.zip");
    ASSERT_TRUE(fs::exists(home / FaceModel::detectorFile));
    FaceModel::remove(models);
    EXPECT_FALSE(FaceModel::isInstalled(models));
    EXPECT_EQ(contents(home / "notes.txt"), "mine");

    fs::remove(home / "notes.txt");
    FaceModel::install(server.root() / "good.zip", models, "good.zip");
    FaceModel::remove(models);
    EXPECT_FALSE(fs::exists(home));
}

TEST(FaceModelDetail, SecondsLeftOnlyWithAKnownRate) {
    EXPECT_FALSE((DownloadDetail{10, 100, 0}.secondsLeft()));
    EXPECT_FALSE((DownloadDetail{10, 100, 1}.secondsLeft()));
    EXPECT_EQ((DownloadDetail{10, 100, 30}.secondsLeft()), 3.0);
}

} // namespace
} // namespace pebblenook::test

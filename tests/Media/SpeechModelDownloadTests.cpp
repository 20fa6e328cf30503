#include "PebblenookCore/Media/ModelDownload.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"

#include "Support/HttpsServer.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = char(generator());
    return bytes;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SpeechModelDownload : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-speech-download"};
    // The private temporary folder of the process goes under the test's own folder.
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};
    HttpsServer server{dir.path() / "server"};
    fs::path models = dir.path() / "models";
    std::string vad = randomBytes(40'000, 1);
    std::string whisper = randomBytes(300'000, 2);
    std::vector<double> fractions;

    void SetUp() override {
        std::ofstream(server.root() / "vad.bin", std::ios::binary) << vad;
        std::ofstream(server.root() / "whisper.bin", std::ios::binary) << whisper;
        std::ofstream(server.root() / "other.bin", std::ios::binary) << randomBytes(40'000, 3);
    }

    SpeechModel::File vadFile(std::vector<std::string> sources) const {
        return {std::string(SpeechModel::vadFile), std::int64_t(vad.size()), digestOf("vad.bin"), std::move(sources)};
    }
    SpeechModel::File whisperFile(std::vector<std::string> sources) const {
        return {std::string(SpeechModel::whisperFile), std::int64_t(whisper.size()), digestOf("whisper.bin"),
                std::move(sources)};
    }
    std::string digestOf(const std::string& served) const { return SpeechModel::sha256(server.root() / served); }

    void download(const std::vector<SpeechModel::File>& files, std::stop_source stop = {}) {
        SpeechModel::download(
            models, [&](double fraction) { fractions.push_back(fraction); }, stop.get_token(), files,
            {server.caFile()});
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(runtimeDir)) {
            if (entry.path().filename().string().starts_with("pn-model-")) names.push_back(entry.path().string());
        }
        return names;
    }
};

TEST_F(SpeechModelDownload, FailedSourcesFallBackToTheNextAndProgressRestartsThatFilesShare) {
    download({vadFile({server.url("/404/vad.bin"), server.url("/files/vad.bin")}),
              whisperFile({server.url("/drop/100000/whisper.bin"), server.url("/files/whisper.bin")})});

    EXPECT_EQ(contents(models / SpeechModel::vadFile), vad);
    EXPECT_EQ(contents(models / SpeechModel::whisperFile), whisper);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/404/vad.bin\t-", "/files/vad.bin\t-",
                                                           "/drop/100000/whisper.bin\t-", "/files/whisper.bin\t-"}));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    const double vadShare = double(vad.size()) / double(vad.size() + whisper.size());
    // The dropped transfer climbs, then the second source starts again from the vad share.
    const auto fallBack =
        std::adjacent_find(fractions.begin(), fractions.end(), [](double a, double b) { return b < a; });
    ASSERT_NE(fallBack, fractions.end());
    EXPECT_GE(*(fallBack + 1), vadShare);
    EXPECT_TRUE(std::is_sorted(fallBack + 1, fractions.end()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SpeechModelDownload, WithBothFilesPresentNothingIsRequestedAndProgressReportsDone) {
    fs::create_directories(models);
    std::ofstream(models / SpeechModel::vadFile, std::ios::binary) << vad;
    std::ofstream(models / SpeechModel::whisperFile, std::ios::binary) << whisper;

    download({vadFile({server.url("/files/vad.bin")}), whisperFile({server.url("/files/whisper.bin")})});

    EXPECT_TRUE(server.requests().empty());
    const double vadShare = double(vad.size()) / double(vad.size() + whisper.size());
    EXPECT_EQ(fractions, (std::vector<double>{vadShare, 1.0}));
}

TEST_F(SpeechModelDownload, WrongBytesFromEverySourceIsABadDownloadAndKeepsTheOldFile) {
    fs::create_directories(models);
    const std::string oneByteShort = vad.substr(1);
    std::ofstream(models / SpeechModel::vadFile, std::ios::binary) << oneByteShort;

    try {
        download({vadFile({server.url("/files/other.bin"), server.url("/whole/other.bin")})});
        FAIL() << "a wrong digest was installed";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::badDownload);
        EXPECT_STREQ(error.what(), "ggml-silero-v5.1.2.bin didn't download correctly. Try again.");
    }
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(contents(models / SpeechModel::vadFile), oneByteShort);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SpeechModelDownload, AStopMidDownloadLeavesNothingHalfInstalled) {
    std::stop_source stop;
    const double vadShare = double(vad.size()) / double(vad.size() + whisper.size());
    try {
        SpeechModel::download(
            models,
            [&](double fraction) {
                if (fraction > vadShare) stop.request_stop();
            },
            stop.get_token(),
            std::vector{vadFile({server.url("/files/vad.bin")}),
                        whisperFile({server.url("/stall/50000/whisper.bin"), server.url("/files/whisper.bin")})},
            {server.caFile()});
        FAIL() << "the stop was not seen";
    } catch (const TransferError& error) {
        EXPECT_TRUE(error.cancelled()) << error.what();
    }
    EXPECT_EQ(contents(models / SpeechModel::vadFile), vad);  // finished before the stop
    EXPECT_FALSE(fs::exists(models / SpeechModel::whisperFile));
    EXPECT_EQ(server.requests().size(), 2u);  // no further source after the stop
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SpeechModelDownload, SourcesThatAreNotHTTPSAddressesOrHaveNoDigestNeverDeliver) {
    try {
        download({vadFile({"not a url"})});
        FAIL();
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::cannotFindHost);
    }
    auto plain = server.url("/files/vad.bin");
    plain.replace(0, 5, "http");
    try {
        download({vadFile({"not a url", plain})});
        FAIL();
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::failed) << error.what();
    }
    auto unchecked = vadFile({server.url("/files/vad.bin")});
    unchecked.sha256.clear();  // a build without the digest setting
    EXPECT_THROW(download({unchecked}), SpeechError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(models / SpeechModel::vadFile));
}

TEST_F(SpeechModelDownload, AnAnswerLongerThanTheFileEndsTheTransferAtItsSize) {
    std::ofstream(server.root() / "big.bin", std::ios::binary) << std::string(8 << 20, 'x');
    std::int64_t most = 0;
    try {
        ModelDownload::fetch(
            server.url("/files/big.bin"), 1000, [&](std::int64_t written) { most = std::max(most, written); },
            {server.caFile()}, {});
        FAIL() << "an answer of 8 MiB was taken for 1000 bytes";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::badServerResponse) << error.what();
    }
    EXPECT_LE(most, 1000);
    EXPECT_TRUE(leftovers().empty());

    auto file = vadFile({server.url("/files/big.bin")});
    file.bytes = 1000;
    EXPECT_THROW(download({file}), TransferError);
    EXPECT_TRUE(std::all_of(fractions.begin(), fractions.end(), [](double fraction) { return fraction <= 1.0; }));
    EXPECT_FALSE(fs::exists(models / SpeechModel::vadFile));
    EXPECT_TRUE(leftovers().empty());
}

TEST(SpeechModelRemoval, RemovesBothFilesOnlyAndNeverFails) {
    TempDirectory dir{"pebblenook-speech-remove"};
    const auto models = dir.path() / "models";
    SpeechModel::remove(models);  // no folder at all
    dir.write("models/ggml-small-q5_1.bin", "w");
    dir.write("models/ggml-silero-v5.1.2.bin", "v");
    dir.write("models/mine.bin", "m");
    SpeechModel::remove(models);
    EXPECT_FALSE(fs::exists(models / SpeechModel::whisperFile));
    EXPECT_FALSE(fs::exists(models / SpeechModel::vadFile));
    EXPECT_TRUE(fs::exists(models / "mine.bin"));
}

TEST(ModelDigest, MatchesSha256sumOnA64MiBFile) {
    TempDirectory dir{"pebblenook-digest"};
    const auto file = dir.path() / "big.bin";
    {
        std::ofstream out(file, std::ios::binary);
        const auto block = randomBytes(1 << 20, 7);
        for (int i = 0; i < 64; ++i) out << block << char(i);
    }
    const auto tool = platform::ChildProcess::run("/usr/bin/sha256sum", {file.string()}, std::chrono::seconds(120));
    ASSERT_TRUE(tool && tool->exitStatus == 0);
    EXPECT_EQ(SpeechModel::sha256(file), tool->standardOutput.substr(0, 64));
    EXPECT_THROW(SpeechModel::sha256(dir.path() / "missing.bin"), std::system_error);
}

TEST(ModelInstall, ACopyOnAnotherFileSystemArrivesWholeAndLeavesNothingBehind) {
    TempDirectory dir{"pebblenook-install"};
    char pattern[] = "/dev/shm/pebblenook-install-XXXXXX";
    if (!fs::exists("/dev/shm") || !mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    const fs::path shm(pattern);
    struct stat a {}, b {};
    ::stat(shm.c_str(), &a);
    ::stat(dir.path().c_str(), &b);
    if (a.st_dev == b.st_dev) {
        fs::remove_all(shm);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    const auto copy = shm / "pn-model-copy";
    std::ofstream(copy, std::ios::binary) << "new model";
    const auto destination = dir.write("models/model.bin", "old model");
    ModelDownload::install(copy, destination);
    EXPECT_EQ(contents(destination), "new model");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "models"), fs::directory_iterator()), 1);
    fs::remove_all(shm);
}

// The mirror is configuration of the build: when it names none, the maker's endpoint is the only source.
TEST(SpeechModelSources, EachFileComesFromTheMakerThenTheMirrorOverHTTPS) {
    const auto files = SpeechModel::downloads();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, SpeechModel::vadFile);
    EXPECT_EQ(files[0].bytes, SpeechModel::vadBytes);
    EXPECT_EQ(files[1].name, SpeechModel::whisperFile);
    EXPECT_EQ(files[1].bytes, SpeechModel::whisperBytes);
    for (const auto& file : files) {
        ASSERT_GE(file.sources.size(), 1u);
        ASSERT_LE(file.sources.size(), 2u);
        EXPECT_EQ(file.sources.size(), files[0].sources.size());
        EXPECT_TRUE(file.sources[0].starts_with("https://"));
        EXPECT_TRUE(file.sources[0].ends_with("/pebblenook/models/" + file.name));
        if (file.sources.size() == 2) {
            EXPECT_TRUE(file.sources[1].starts_with("https://"));
        }
    }
    if (files[0].sources.size() == 2) {
        EXPECT_TRUE(files[0].sources[1].ends_with("whisper-vad/resolve/main/ggml-silero-v5.1.2.bin"));
        EXPECT_TRUE(files[1].sources[1].ends_with("whisper.cpp/resolve/main/ggml-small-q5_1.bin"));
    }
    EXPECT_EQ(SpeechModel::downloadBytes, 190970585);
}

} // namespace
} // namespace pebblenook::test

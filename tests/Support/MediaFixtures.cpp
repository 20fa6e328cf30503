#include "Support/MediaFixtures.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {

namespace {

void run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run(program, arguments, std::chrono::minutes(2));
    ASSERT_TRUE(result) << program << " did not run";
    ASSERT_EQ(result->exitStatus, 0) << program << ": " << result->standardError;
}

} // namespace

void makeClip(const std::filesystem::path& file, const std::string& size, const std::string& rate, int frames,
              const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=" + size + ":rate=" + rate};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames)});
    arguments.push_back(file.string());
    run("/usr/bin/ffmpeg", arguments);
}

void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    run("/usr/bin/ffmpeg", all);
}

void makeDensePicture(const std::filesystem::path& file) {
    ffmpeg({"-f", "lavfi", "-i", "cellauto=size=2000x1500:rate=1:rule=110", "-frames:v", "1", file.string()});
}

void makeSlowLayoutPicture(const std::filesystem::path& file) {
    ffmpeg({"-f", "lavfi", "-i", "cellauto=size=600x450:rate=1:rule=110", "-frames:v", "1", file.string()});
}

void makePhoto(const std::filesystem::path& file, const std::vector<std::string>& exifSets) {
    makeClip(file, "64x48", "1", 1, {});
    if (exifSets.empty()) return;
    std::vector<std::string> arguments;
    for (const auto& set : exifSets) arguments.push_back("-Mset " + set);
    arguments.push_back("mo");
    arguments.push_back(file.string());
    run("/usr/bin/exiv2", arguments);
}

} // namespace pebblenook::test
